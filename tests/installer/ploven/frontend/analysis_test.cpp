// Analysis output ("-a"): the frame text, residual listings and gnuplot scripts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "installer/ploven/decoder/analysis.h"
#include "installer/ploven/frontend/frontend_fixture.h"
#include "installer/ploven/frontend/test_stream_writer.h"

namespace ploven_test {
namespace {

// A file that can't be opened gives an empty string, so a missing output shows up as a failed
// comparison in the test that reads it.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search resumes one character after the last match, so overlapping matches count too:
// "\ne\ne\n" holds "\ne\n" twice. The plot test below counts its data terminators this way.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(FrontEndTest, AnalysisDescribesConstantVerbatimAndFixedSubframes) {
  Channels samples = MakeSignal(2, 4096, 16);
  samples[0].assign(4096, -7);  // CONSTANT
  StreamOptions options;
  options.blocksize = 4096;
  // Order 2 leaves 2 warmup samples and 4096 - 2 = 4094 residuals, and partition order 3 splits
  // them into 2^3 = 8 partitions with one parameter each. The counts further down follow from
  // these two values.
  options.fixed_order = 2;
  options.partition_order = 3;
  const std::string src = WritePloven("an.ploven", samples, options);
  ASSERT_EQ(Run({"-a", "-s", "--residual-text", src}), 0);
  const std::string text = ReadText(Path("an.ana"));
  // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
  // test.
  EXPECT_EQ(text.rfind("frame=0\tblocksize=4096\tsample_rate=44100\tchannels=2\t"
                       "channel_assignment=INDEPENDENT\n"
                       "\tsubframe=0\twasted_bits=0\ttype=CONSTANT\tvalue=-7\n"
                       "\tsubframe=1\twasted_bits=0\ttype=FIXED\torder=2\tpartition_order=3\n"
                       "\t\twarmup[0]=",
                       0),
            0u)
      << text.substr(0, 300);
  // The CONSTANT subframe prints no such lines, so the three counts belong to subframe 1 alone.
  EXPECT_EQ(Count(text, "\t\twarmup["), 2u);
  EXPECT_EQ(Count(text, "\t\tparameter["), 8u);
  EXPECT_EQ(Count(text, "\t\tresidual["), 4094u);
  EXPECT_NE(text.find("\t\tresidual[4093]="), std::string::npos);

  options.kind = SubframeKind::kVerbatim;
  // Only 100 samples against a blocksize of 4096, so the one frame is a short one.
  const std::string verbatim = WritePloven("vb.ploven", MakeSignal(1, 100, 8), options);
  ASSERT_EQ(Run({"-a", "-s", verbatim}), 0);
  EXPECT_NE(ReadText(Path("vb.ana")).find("\tsubframe=0\twasted_bits=0\ttype=VERBATIM\n"),
            std::string::npos);
  EXPECT_FALSE(FileExists(Path("vb.wav")));
}

TEST_F(FrontEndTest, GnuplotLeavesOneScriptPerSubframeAndTheTotals) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  StreamOptions options;
  options.blocksize = 256;
  // 13 blocks of 256 samples give frames 0 to 12, with subframes s0 and s1 for the two channels.
  const std::string src = WritePloven("g.ploven", MakeSignal(2, 256 * 13, 16), options);
  const int result = Run({"-a", "-s", "--residual-gnuplot", src});
  // The working folder belongs to the whole process, so it is restored before the result is
  // asserted. A failed ASSERT returns at once and would leave later tests in this folder.
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(FileExists(Path("f000012.s1.gp")));
  EXPECT_TRUE(FileExists(Path("f000000.s0.gp")));
  EXPECT_FALSE(FileExists(Path("f000013.s0.gp")));
  const std::string all = ReadText(Path("all"));
  EXPECT_EQ(all.rfind("plot '-' title 'PDF', '-' title 'mean' with impulses", 0), 0u);
  EXPECT_NE(all.find("pause -1 'waiting...'\n"), std::string::npos);
}

// The scripts go beside the analysis output named with -o, not into the current folder, and
// an existing file of their names ("all" too) is replaced only with -f.
TEST_F(FrontEndTest, GnuplotScriptsGoBesideTheOutputAndNeedForceToReplace) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(mkdir(Path("here").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("there").c_str(), 0755), 0);
  // The two files named "all" hold different text, so the checks can tell which of them a run
  // touched.
  WriteFileBytes(Path("here/all"), {'m', 'i', 'n', 'e'});
  WriteFileBytes(Path("there/all"), {'o', 'l', 'd'});
  StreamOptions options;
  options.blocksize = 256;
  const std::string src = WritePloven("g.ploven", MakeSignal(1, 256 * 2, 16), options);
  ASSERT_EQ(chdir(Path("here").c_str()), 0);
  testing::internal::CaptureStderr();
  const int refused = Run({"-a", "-s", "--residual-gnuplot", "-o", Path("there/g.ana"), src});
  const std::string err = testing::internal::GetCapturedStderr();
  // The same command with -f added; the difference between the two results is due to that option
  // alone.
  const int forced = Run({"-a", "-s", "-f", "--residual-gnuplot", "-o", Path("there/g.ana"), src});
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(refused, 1);
  EXPECT_NE(err.find("ERROR: " + Path("there/all") + " already exists, use -f to override"),
            std::string::npos)
      << err;
  EXPECT_EQ(forced, 0);
  EXPECT_EQ(FolderEntries(Path("here")), std::vector<std::string>{"all"});
  EXPECT_EQ(ReadText(Path("here/all")), "mine");
  // One channel and two blocks of 256 samples give one script for each of frames 0 and 1.
  EXPECT_EQ(FolderEntries(Path("there")),
            (std::vector<std::string>{"all", "f000000.s0.gp", "f000001.s0.gp", "g.ana"}));
  EXPECT_EQ(ReadText(Path("there/all")).rfind("plot '-' title 'PDF'", 0), 0u);
}

TEST(ResidualStats, CountsBucketsPeakAndMoments) {
  ploven::ResidualStats stats;
  // Add takes a value and how often it occurred. The two calls with 3 share one bucket of 1 + 2 =
  // 3, so four calls make three buckets and 6 samples.
  ploven::ResidualStats::Add(&stats, 3, 1);
  ploven::ResidualStats::Add(&stats, -1, 2);
  ploven::ResidualStats::Add(&stats, 3, 2);
  ploven::ResidualStats::Add(&stats, 5, 1);
  EXPECT_EQ(stats.nbuckets, 3u);
  EXPECT_EQ(stats.nsamples, 6u);
  ASSERT_EQ(stats.peak_index, 0);
  EXPECT_EQ(stats.buckets[0], std::make_pair(3, 3u));
  ploven::ResidualStats::Compute(&stats);
  EXPECT_DOUBLE_EQ(stats.mean, (9.0 - 2.0 + 5.0) / 6.0);
  // The sum is 12 and the sum of squares 54, so the variance is (54 - 144 / 6) / 6 = 5, divided by
  // the sample count and not by one less.
  EXPECT_DOUBLE_EQ(stats.variance, (27.0 + 2.0 + 25.0 - 12.0 * 12.0 / 6.0) / 6.0);

  char path[] = "/tmp/ploven_plot_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp serves only to reserve a unique name; WritePlot is given the path, not the descriptor.
  close(fd);
  ASSERT_TRUE(ploven::ResidualStats::WritePlot(stats, path));
  const std::string plot = ReadText(path);
  unlink(path);
  // Buckets are written in the order they were first added, not sorted. A lone "e" ends a gnuplot
  // inline data set, and the next set is the mean, 2, drawn as high as the peak bucket's count of
  // 3.
  EXPECT_NE(plot.find("\n3 3\n-1 2\n5 1\ne\n2.000000 3.000000\ne\n"), std::string::npos) << plot;
  EXPECT_EQ(Count(plot, "\ne\n"), 8u);
}

TEST(ResidualStats, FullTableStillCountsTheSums) {
  ploven::ResidualStats stats;
  // Values 0 and 1 take the two buckets. 2, 3 and 4 find no room but still enter nsamples and sum
  // (0 + 1 + 2 + 3 + 4 = 10), so a mean taken from them covers all five.
  stats.max_buckets = 2;
  for (int v = 0; v < 5; ++v) ploven::ResidualStats::Add(&stats, v, 1);
  EXPECT_EQ(stats.nbuckets, 2u);
  EXPECT_EQ(stats.nsamples, 5u);
  EXPECT_DOUBLE_EQ(stats.sum, 10.0);
}

}  // namespace
}  // namespace ploven_test
