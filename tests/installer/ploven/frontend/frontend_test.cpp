// The front end's entry: option parsing through getopt_long, the checks of the option
// combination, the screens, the encode road's answer and the verbosity between calls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "installer/ploven/decoder/frontend_utils.h"
#include "installer/ploven/frontend/frontend.h"
#include "installer/ploven/frontend/frontend_fixture.h"

namespace ploven_test {
namespace {

using ploven::g_options;

// Parses the arguments into the option store without running anything.
class OptionParseTest : public ::testing::Test {
 protected:
  // Runs before each test because ParseOptions writes into the global g_options. ASSERT_TRUE stops
  // the test here if the store could not be set up.
  void SetUp() override { ASSERT_TRUE(ploven::InitOptions()); }
  void TearDown() override {
    ploven::FreeOptions();
    // g_verbosity is a separate global beside g_options, so it is put back to 2 by hand. Without
    // this, a test that parsed --totally-silent would leave 0 behind for the next one.
    ploven::g_verbosity = 2;
  }
  // The argument text and the pointer array live in members, so they outlast this call while the
  // test reads file names and other strings from g_options. A second Parse in the same test
  // replaces both, but it does not reset the options already stored.
  int Parse(std::vector<std::string> args) {
    // getopt_long takes element 0 for the program name and skips it, so a filler has to stand
    // there or the first real argument would be lost.
    args_ = {" "};
    args_.insert(args_.end(), args.begin(), args.end());
    argv_.clear();
    // The pointers are taken only after args_ has its final size. Growing the vector later could
    // move the strings, and short ones keep their text inside the string object itself.
    for (std::string& t : args_) argv_.push_back(t.data());
    // argv ends with a null pointer by convention. The count passed below comes from args_, so
    // this terminator is not counted as an argument.
    argv_.push_back(nullptr);
    // In the GNU getopt, 0 forces a full restart of the scan, including its hidden position inside
    // a cluster of short options. Without it a second Parse would go on from where the previous
    // one stopped.
    optind = 0;
    return ploven::ParseOptions(static_cast<int>(args_.size()), argv_.data());
  }
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

TEST_F(OptionParseTest, InstallerVectorSetsDecodeSilenceForceAndName) {
  ASSERT_EQ(
      Parse({"--decode", "--totally-silent", "--force", "--output-name=/x/y.wav", "s.ploven"}), 0);
  EXPECT_TRUE(g_options.mode_decode);
  EXPECT_TRUE(g_options.force_file_overwrite);
  // --totally-silent brings the verbosity to 0, one step below the 1 that -s gives in the next
  // test.
  EXPECT_EQ(ploven::g_verbosity, 0);
  EXPECT_STREQ(g_options.cmdline_forced_outfilename, "/x/y.wav");
  ASSERT_EQ(g_options.num_files, 1);
  EXPECT_STREQ(g_options.filenames[0], "s.ploven");
}

TEST_F(OptionParseTest, ClustersPrefixesAndMovedFileNames) {
  // In the cluster -dfso the letters d, f and s take no value, while o takes the following
  // argument, out.wav. --force-aiff is accepted as a unique abbreviation of --force-aiff-format.
  // The file name ahead of the options is collected together with the one after them, in their
  // given order.
  ASSERT_EQ(Parse({"a.ploven", "-dfso", "out.wav", "--force-aiff", "--skip", "10", "b.ploven"}), 0);
  EXPECT_TRUE(g_options.mode_decode);
  EXPECT_TRUE(g_options.force_aiff_format);
  EXPECT_TRUE(g_options.force_file_overwrite);
  EXPECT_EQ(ploven::g_verbosity, 1);
  EXPECT_STREQ(g_options.cmdline_forced_outfilename, "out.wav");
  EXPECT_STREQ(g_options.skip_point, "10");
  ASSERT_EQ(g_options.num_files, 2);
  EXPECT_STREQ(g_options.filenames[0], "a.ploven");
  EXPECT_STREQ(g_options.filenames[1], "b.ploven");
}

TEST_F(OptionParseTest, PresetsAndTheirAliases) {
  ASSERT_EQ(Parse({"--best"}), 0);
  // A plain copy of the structure. Once FreeOptions has run, only the number max_lpc_order is read
  // from it, so no pointer it may have copied is followed.
  const ploven::FrontEndOptions best = g_options;
  // The store is rebuilt between the two calls so that -8 starts from the defaults. Otherwise the
  // values left by --best would make the comparison pass even if -8 did nothing.
  ploven::FreeOptions();
  ASSERT_TRUE(ploven::InitOptions());
  ASSERT_EQ(Parse({"-8"}), 0);
  EXPECT_EQ(g_options.max_lpc_order, best.max_lpc_order);
  EXPECT_EQ(g_options.max_lpc_order, 12);
  EXPECT_TRUE(g_options.do_exhaustive_model_search);
  EXPECT_EQ(g_options.min_residual_partition_order, 0);
  EXPECT_EQ(g_options.max_residual_partition_order, 6);
  // Parsed on top of the -8 settings without a reset, so the preset has to overwrite the order of
  // 12 with 0 and not merely rely on a default.
  ASSERT_EQ(Parse({"--fast"}), 0);
  EXPECT_EQ(g_options.max_lpc_order, 0);
  EXPECT_FALSE(g_options.do_mid_side);
  ASSERT_EQ(Parse({"--super-secret-totally-impractical-compression-level"}), 0);
  EXPECT_EQ(g_options.max_lpc_order, 32);
  EXPECT_TRUE(g_options.lax);
  EXPECT_EQ(g_options.max_residual_partition_order, 16);
}

TEST_F(OptionParseTest, FormatOptionValues) {
  // Parsing alone is lenient. An empty --endian= counts as big-endian, --sign=u abbreviates
  // unsigned, 3x is read as 3 and an empty --bps= becomes 0. The pair 2,5 gives the minimum and
  // maximum partition order.
  ASSERT_EQ(Parse({"--endian=", "--sign=u", "--channels=3x", "--bps=", "-r", "2,5"}), 0);
  EXPECT_EQ(g_options.format_is_big_endian, 1);
  EXPECT_EQ(g_options.format_is_unsigned_samples, 1);
  EXPECT_EQ(g_options.format_channels, 3);
  EXPECT_EQ(g_options.format_bps, 0);
  EXPECT_EQ(g_options.min_residual_partition_order, 2);
  EXPECT_EQ(g_options.max_residual_partition_order, 5);
  // A single number after -r is the maximum and sets the minimum to 0, so the 2 from the previous
  // call must not survive. Here an empty --sign= means signed.
  ASSERT_EQ(Parse({"--endian=lit", "--sign=", "-r", "4"}), 0);
  EXPECT_EQ(g_options.format_is_big_endian, 0);
  EXPECT_EQ(g_options.format_is_unsigned_samples, 0);
  EXPECT_EQ(g_options.min_residual_partition_order, 0);
  EXPECT_EQ(g_options.max_residual_partition_order, 4);
}

TEST_F(OptionParseTest, ReplayGainSpecification) {
  // Without a value the option still switches the gain on, and limit and noise shaping take their
  // defaults, 2 and 1.
  ASSERT_EQ(Parse({"--apply-replaygain-which-is-not-lossless"}), 0);
  EXPECT_TRUE(g_options.replaygain_synthesis_spec.apply);
  EXPECT_EQ(g_options.replaygain_synthesis_spec.limit, 2);
  EXPECT_EQ(g_options.replaygain_synthesis_spec.noise_shaping, 1);
  // The value is read from left to right: -3.5 is the preamp in dB, t selects the track gain in
  // place of the album gain, l sets the limit to 1 and n2 sets noise shaping to 2.
  ASSERT_EQ(Parse({"--apply-replaygain-which-is-not-lossless=-3.5tln2"}), 0);
  EXPECT_DOUBLE_EQ(g_options.replaygain_synthesis_spec.preamp, -3.5);
  EXPECT_FALSE(g_options.replaygain_synthesis_spec.use_album_gain);
  EXPECT_EQ(g_options.replaygain_synthesis_spec.limit, 1);
  EXPECT_EQ(g_options.replaygain_synthesis_spec.noise_shaping, 2);
  ploven::g_verbosity = 0;
  // The 3 is a valid preamp, so it is the 9 after n that makes the parse fail, where n2 was
  // accepted above.
  EXPECT_EQ(Parse({"--apply-replaygain-which-is-not-lossless=3n9"}), 1);
}

TEST_F(OptionParseTest, TagsAndSeekPoints) {
  // Both options may be repeated. Tags are added to one comment block, and each seek point is
  // appended to one text with a closing semicolon, so 10s and X become "10s;X;" with a count of 2.
  ASSERT_EQ(Parse({"-T", "ARTIST=x", "--tag=TITLE=y", "-S", "10s", "-S", "X"}), 0);
  EXPECT_EQ(g_options.vorbis_comment->data.vorbis_comment.num_comments, 2u);
  EXPECT_EQ(g_options.requested_seek_points, "10s;X;");
  EXPECT_EQ(g_options.num_requested_seek_points, 2);
  ploven::g_verbosity = 0;
  EXPECT_EQ(Parse({"-T", "NOEQUALS"}), 1);
  // The argument alone is as long as the whole capacity. With the text already stored and the
  // closing semicolon it cannot fit, so the parse has to fail and not cut it short.
  const std::string huge(ploven::kSeekPointTextCapacity, '1');
  EXPECT_EQ(Parse({"-S", huge}), 1);
  // --no-seektable clears both the count and the text collected by the earlier calls; clearing one
  // alone would leave the two out of step.
  ASSERT_EQ(Parse({"--no-seektable"}), 0);
  EXPECT_EQ(g_options.num_requested_seek_points, 0);
  EXPECT_EQ(g_options.requested_seek_points, "");
}

TEST_F(FrontEndTest, UsageErrorsReturnOneAndPrintTheHint) {
  // The rows mix bad values with options that exclude each other. For example, one forced output
  // name cannot serve two inputs, --cue and --skip both choose a start, and --endian is refused on
  // a decode that does not force raw output.
  const std::vector<std::string> cases[] = {
      {"-9", "x.wav"},
      {"-d", "--force-raw-format", "--endian=middle", "x.ploven"},
      {"-d", "--sign=maybe", "--force-raw-format", "x.ploven"},
      {"-d", "-o", "one.wav", "x.ploven", "y.ploven"},
      {"-d", "-o", "one.wav", "--output-prefix=p/", "x.ploven"},
      {"-t", "--skip=10", "x.ploven"},
      {"-t", "--until=10", "x.ploven"},
      {"-t", "--cue=1.1", "x.ploven"},
      {"-d", "--cue=1.1", "--skip=5", "x.ploven"},
      {"-d", "--channels=2", "x.ploven"},
      {"-d", "--endian=big", "x.ploven"},
      {"-d", "--force-raw-format", "--force-aiff-format", "x.ploven"},
      {"--channels=33", "x.wav"},
      {"--bps=12", "x.wav"},
      {"--sample-rate=655351", "x.wav"},
      {"-b", "15", "x.wav"},
      {"-q", "3", "x.wav"},
      {"-P", "-1", "x.wav"},
      {"-d", "--sector-align", "x.ploven"},
      {"-d", "--replay-gain", "x.ploven"},
      {"-d", "--skip=+5", "x.ploven"},
      {"-d", "--cue=7", "x.ploven"},
  };
  for (const auto& args : cases) {
    // Names the failing row by its second argument, so every row needs at least two.
    SCOPED_TRACE(args[1]);
    // Captured afresh for each row, so that the text checked below comes from this call and not
    // from an earlier one.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(args), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR"), std::string::npos) << err;
    // A usage error prints this hint besides its own message, and both must be present.
    EXPECT_NE(err.find("Type \"ploven\" for a usage summary or \"ploven --help\" for all options"),
              std::string::npos)
        << err;
  }
}

// Values that the lenient number reading would bend, and option mixes that would lose data,
// are refused before anything runs, with the text as given.
TEST_F(FrontEndTest, BadValuesAndDataLosingMixesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // 4294967297 is 2^32 + 1 and would turn into a valid-looking 1 if cut to 32 bits. 3x passes
  // ParseOptions as 3, yet the whole run refuses it and quotes the original text. Deleting the
  // input after encoding or decoding just a part of it would lose the rest, which is why
  // --delete-input-file excludes --skip, --until and --cue.
  const Case cases[] = {
      {{"-b", "-1", "x.wav"}, "invalid value '-1' for -b/--blocksize"},
      {{"-b", "4294967297", "x.wav"}, "invalid value '4294967297' for -b/--blocksize"},
      {{"--input-size=abc", "--force-raw-format", "-"}, "invalid value 'abc' for --input-size"},
      {{"--channels=-1", "x.raw"}, "invalid value '-1' for --channels"},
      {{"--channels=3x", "x.raw"}, "invalid value '3x' for --channels"},
      {{"--channels=17", "x.raw"}, "invalid number of channels '17', must be > 0 and <= 16"},
      {{"-r", "15,3", "x.wav"},
       "invalid value '15,3' for -r/--rice-partition-order: the "
       "minimum order is above the maximum"},
      {{"-r", "2,x", "x.wav"}, "invalid value '2,x' for -r/--rice-partition-order"},
      {{"-T", "=x", "x.wav"}, "(-T/--tag) field name is empty"},
      {{"--delete-input-file", "--until=10", "x.wav"},
       "--delete-input-file may not be combined with --skip, --until or --cue"},
      {{"--delete-input-file", "--skip=10", "x.wav"},
       "--delete-input-file may not be combined with --skip, --until or --cue"},
      {{"-d", "--delete-input-file", "--cue=1.1", "x.ploven"},
       "--delete-input-file may not be combined with --skip, --until or --cue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(c.args), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // The prefix is joined to the expected text, so the message must follow "ERROR: " directly.
    EXPECT_NE(err.find(std::string("ERROR: ") + c.message), std::string::npos) << err;
    // 2147483647 is the largest 32-bit int, which an oversized number would become if it were
    // clamped before being printed.
    EXPECT_EQ(err.find("'2147483647'"), std::string::npos) << err;  // no clamped value echoed
  }
}

TEST_F(OptionParseTest, InputSizeHoldsSizesBeyondTwoGigabytes) {
  // 2200000000 is above 2147483647, so the field and the number reading behind it must both be
  // wider than 32 bits.
  ASSERT_EQ(Parse({"--input-size=2200000000"}), 0);
  EXPECT_EQ(g_options.format_input_size, 2200000000LL);
}

// With -c the standard output carries data: a call without files must not write the usage
// screen there.
TEST_F(FrontEndTest, UsageGoesToTheErrorStreamWhenTheOutputCarriesData) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The result is 1 here, unlike the bare call in the help test below, which returns 0 and prints
  // the same short usage on standard output.
  EXPECT_EQ(Run({"-d", "-c"}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(err.find("This is the short help"), std::string::npos) << err;
}

// Messages say what went wrong and why, each on its own line.
TEST_F(FrontEndTest, MessagesNameTheProblemAndTheReason) {
  // 4100 characters before the extension and the folder are already more than the 4096 bytes Linux
  // allows for a path.
  const std::string long_name = Path(std::string(4100, 'n') + ".wav");
  // The folder carries the extension of a normal input, so the name does not give it away and the
  // file type has to be looked up.
  const std::string folder = Path("folder.ploven");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The folder is tried on both the decode and the encode road. In the last row the input does not
  // exist either, since an x is added to its name, and still the message about the output must
  // appear, with the parent folder and the system's reason.
  const Case cases[] = {
      {{"-d", long_name}, "ERROR: filename too long: " + long_name + "\n"},
      {{"-d", "-o", Path("out.wav"), folder}, "ERROR: input file " + folder + " is a directory\n"},
      {{"-o", Path("out.ploven"), folder}, "ERROR: input file " + folder + " is a directory\n"},
      {{"-d", "-o", Path("no/such/out.wav"), folder + "x"},
       "ERROR: can't open output file " + Path("no/such/out.wav") + ": can't create a file in " +
           Path("no/such") + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(c.args), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // Apart from the output row's own inner text, the expected strings end in a newline, which
    // checks that each message closes its line.
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // None of the refused calls may leave a partial or temporary output behind; the folder made
  // above is the only entry.
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"folder.ploven"});
}

TEST_F(FrontEndTest, UnknownOptionAndMissingArgumentFail) {
  // One capture spans the three calls. It keeps their error text out of the test log, and only the
  // results are checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"--no-such-option", "x"}), 1);
  EXPECT_EQ(Run({"-d", "-o"}), 1);
  // Both --no-silent and --no-seektable begin this way, so getopt_long cannot choose one and
  // reports an error.
  EXPECT_EQ(Run({"--no-s", "x"}), 1);  // ambiguous prefix
  testing::internal::GetCapturedStderr();
}

TEST_F(FrontEndTest, VersionHelpExplainAndShortUsage) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ploven 1.1.2\n");

  testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--help"}), 0);
  const std::string help = testing::internal::GetCapturedStdout();
  // rfind with a start position of 0 can match only at the very beginning, so this checks that the
  // help opens with the banner.
  EXPECT_EQ(help.rfind(std::string(79, '=') +
                           "\nploven - Command-line Ploven encoder/decoder version 1.1.2\n",
                       0),
            0u);
  // Holds the position of the previous heading, which must grow from group to group. Starting at 0
  // works because the banner stands before the first heading.
  size_t last = 0;
  for (const char* group : {"general options:\n", "analysis options:\n", "decoding options:\n",
                            "encoding options:\n", "format options:\n", "negative options:\n"}) {
    const size_t at = help.find(group);
    // This must stop the test: npos is the largest size_t, so a missing heading would pass the
    // comparison below.
    ASSERT_NE(at, std::string::npos) << group;
    EXPECT_GT(at, last);
    last = at;
  }
  // Descriptions start at column 31, or 37 for the encoder-tuning lines.
  const std::string version_forms = "  -v, --version";
  // The option text is 15 characters long, so 16 spaces bring the description to column 31. The
  // newline in front ties the match to the start of a line.
  EXPECT_NE(help.find("\n" + version_forms + std::string(31 - version_forms.size(), ' ') + "Show"),
            std::string::npos);
  // 19 characters here, padded with 18 spaces to column 37.
  const std::string blocksize_forms = "  -b, --blocksize=#";
  EXPECT_NE(
      help.find("\n" + blocksize_forms + std::string(37 - blocksize_forms.size(), ' ') + "Specify"),
      std::string::npos);
  EXPECT_EQ(help.find(std::string("FL") + "AC"), std::string::npos);  // only Ploven is named

  testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"-H"}), 0);
  const std::string explain = testing::internal::GetCapturedStdout();
  // Finds a description that wraps in the middle of a sentence, with the second line indented and
  // not starting at the margin.
  EXPECT_NE(explain.find("the\n                               minimum is 5"), std::string::npos);

  testing::internal::CaptureStdout();
  // A call without arguments is not an error: it returns 0 and prints the short usage on standard
  // output.
  EXPECT_EQ(Run({}), 0);
  const std::string usage = testing::internal::GetCapturedStdout();
  EXPECT_NE(usage.find("This is the short help; for all options use 'ploven --help'"),
            std::string::npos);
  EXPECT_NE(usage.find("To decode:\n"), std::string::npos);

  testing::internal::CaptureStdout();
  // The same call with silence asked for also returns 0, but the usage screen is left out.
  EXPECT_EQ(Run({"--totally-silent"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(FrontEndTest, VerbosityCarriesOverToTheNextCall) {
  testing::internal::CaptureStderr();
  // The missing file makes the call fail with 1 while verbosity 0 suppresses the message.
  EXPECT_EQ(Run({"--totally-silent", "-d", Path("missing1.ploven")}), 1);
  // No verbosity option is given, so the 0 from the call before still applies and this failure is
  // quiet too.
  EXPECT_EQ(Run({"-d", Path("missing2.ploven")}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  // --no-silent raises the verbosity again within the same sequence, and the usual error text
  // comes back.
  EXPECT_EQ(Run({"--no-silent", "-d", Path("missing3.ploven")}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR initializing decoder"),
            std::string::npos);
}

// A file too short to hold a RIFF header is taken for raw samples, which need their layout.
TEST_F(FrontEndTest, EncodeOfAFourByteWaveAsksForTheRawLayout) {
  // These four bytes are the start of a RIFF header without its size and form type.
  WriteFileBytes(Path("in.wav"), {'R', 'I', 'F', 'F'});
  testing::internal::CaptureStderr();
  // -s lowers the verbosity but does not hide errors.
  EXPECT_EQ(Run({"-s", Path("in.wav")}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("for encoding a raw file you must specify"), std::string::npos) << err;
  // A refused encode must not leave an output file behind.
  EXPECT_FALSE(FileExists(Path("in.ploven")));
}

TEST_F(FrontEndTest, OggInputIsRefusedAndMissingGainTagsLeaveTheDecodeUnchanged) {
  testing::internal::CaptureStderr();
  // No such file exists, yet the answer is about Ogg, so the extension decides before the input is
  // opened. The capitals show that its case does not matter.
  EXPECT_EQ(Run({"-d", Path("x.OGG")}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Ogg support has not been built"),
            std::string::npos);
  const Channels pcm = MakeSignal(1, 100, 16);
  const std::string src = WritePloven("g.ploven", pcm, {});
  testing::internal::CaptureStderr();
  // No l or t is given, so the album gain is looked for. Its absence is a warning only: the decode
  // still returns 0.
  EXPECT_EQ(Run({"-d", "--apply-replaygain-which-is-not-lossless", src}), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("WARNING: can't get album ReplayGain tag"),
            std::string::npos);
  // The output name comes from the input, g.ploven to g.wav. Comparing inside EXPECT_TRUE keeps a
  // failure from printing both files byte by byte.
  EXPECT_TRUE(ReadFileBytes(Path("g.wav")) == ExpectedWave(pcm, 16, 44100));
}

}  // namespace
}  // namespace ploven_test
