// Decoding through the front end: the installer's call, the WAVE, AIFF and raw layouts,
// skip/until/cue, failures that must leave no output, and the faults mended on this road.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio_ext.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "installer/ploven/decoder/decode_file.h"
#include "installer/ploven/decoder/decoder_session.h"
#include "installer/ploven/decoder/frontend_utils.h"
#include "installer/ploven/frontend/frontend_fixture.h"
#include "installer/ploven/frontend/test_stream_writer.h"
#include "platform/folder_descriptor.h"

using namespace ploven::codec;

namespace ploven_test {
namespace {

// Cuts the same half-open range [begin, end) out of every channel. The end must not exceed the
// length of the shortest channel, as nothing is checked here.
Channels Slice(const Channels& channels, size_t begin, size_t end) {
  Channels out;
  for (const auto& ch : channels) out.emplace_back(ch.begin() + begin, ch.begin() + end);
  return out;
}

// The shape of one generated stream. The order matters for fixed subframes; the verbatim cases
// pass 0.
struct InstallerCase {
  const char* name;
  unsigned channels, bps, samples, blocksize;
  SubframeKind kind;
  unsigned order;
};

class InstallerCallTest : public FrontEndTest,
                          public ::testing::WithParamInterface<InstallerCase> {};

TEST_P(InstallerCallTest, DecodesToTheExpectedWaveBytesAgainAndAgain) {
  const InstallerCase& c = GetParam();
  // The seed is made from channels and bits (2 and 16 give 30), so streams of different shape
  // carry different signals.
  const Channels samples = MakeSignal(c.channels, c.samples, c.bps, c.channels * 7 + c.bps);
  StreamOptions options;
  options.bps = c.bps;
  options.blocksize = c.blocksize;
  options.kind = c.kind;
  options.fixed_order = c.order;
  options.sample_rate = 48000;
  const std::string src = WritePloven("in.ploven", samples, options);
  const std::string dst = Path("out.wav");
  const std::vector<uint8_t> expected = ExpectedWave(samples, c.bps, 48000);

  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // Three rounds in one process: state left over from one decode would spoil the next, and from
  // the second round on both calls have to replace a file that already exists.
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    ASSERT_EQ(InstallerDecode(src, dst), 0);
    EXPECT_EQ(ReadFileBytes(dst), expected);
    // The typed call writes the same file, as silently.
    ASSERT_EQ(ploven::DecodeToWav(src.c_str(), Path("typed.wav").c_str(), {}, nullptr), 0);
    EXPECT_EQ(ReadFileBytes(Path("typed.wav")), expected);
  }
  // The size a decode needs is known before it starts.
  EXPECT_EQ(ploven::DecodedWaveBytes(src.c_str()), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The source is kept.
  EXPECT_TRUE(FileExists(src));
}

// The cases vary sample width, channel count and predictor order, and mix streams of many frames
// with streams shorter than one block. Mono8OddPad has 3 data bytes, an odd number, so the chunk
// needs a pad byte. Stereo16 puts 1000 samples into a single frame although the block size is
// 4096.
INSTANTIATE_TEST_SUITE_P(
    Streams, InstallerCallTest,
    ::testing::Values(
        InstallerCase{"Mono8", 1, 8, 5000, 1152, SubframeKind::kFixed, 2},
        InstallerCase{"Mono8OddPad", 1, 8, 3, 1152, SubframeKind::kVerbatim, 0},
        InstallerCase{"Stereo16", 2, 16, 1000, 4096, SubframeKind::kFixed, 1},
        InstallerCase{"Stereo16Long", 2, 16, 20000, 4096, SubframeKind::kFixed, 3},
        InstallerCase{"Stereo24", 2, 24, 7000, 1152, SubframeKind::kFixed, 4},
        InstallerCase{"Channels16Bits24", 16, 24, 3000, 576, SubframeKind::kVerbatim, 0},
        InstallerCase{"Channels16Bits16", 16, 16, 2500, 1152, SubframeKind::kFixed, 2},
        InstallerCase{"Six24", 6, 24, 1500, 192, SubframeKind::kFixed, 0}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

TEST_F(FrontEndTest, WaveHeaderOfSixChannels24Bits) {
  const Channels samples = MakeSignal(6, 100, 24);
  StreamOptions options;
  options.bps = 24;
  options.sample_rate = 96000;
  const std::string src = WritePloven("six.ploven", samples, options);
  ASSERT_EQ(InstallerDecode(src, Path("six.wav")), 0);
  const std::vector<uint8_t> wav = ReadFileBytes(Path("six.wav"));
  // The reads below index up to byte 43, so a shorter file must stop the test here.
  ASSERT_GE(wav.size(), 44u);
  // Reads a little-endian 32-bit field. The top byte is widened to unsigned before the shift,
  // since shifting it as an int could reach the sign bit.
  auto le32 = [&](size_t at) {
    return wav[at] | (wav[at + 1] << 8) | (wav[at + 2] << 16) | (uint32_t(wav[at + 3]) << 24);
  };
  EXPECT_EQ(le32(16), 16u);                 // a plain 16-byte PCM format chunk
  // Six channels of 3 bytes make 18 bytes per sample frame. The byte rate and the data size below
  // are that figure times 96000 and times 100.
  EXPECT_EQ(wav[32] | (wav[33] << 8), 18);  // block align
  EXPECT_EQ(le32(28), 18u * 96000u);        // byte rate
  EXPECT_EQ(le32(40), 100u * 18u);          // data size
}

TEST_F(FrontEndTest, InstallerCallCopiesModeAndTimesAndReplacesReadOnlyOutput) {
  const Channels samples = MakeSignal(2, 2000, 16);
  const std::string src = WritePloven("ro.ploven", samples, {});
  // The first entry is the access time and the second the modification time. They differ, so
  // taking over the wrong one would be noticed.
  struct timespec times[2] = {{1500000000, 0}, {1600000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  // Without a write bit on the source, the copied mode makes the output read-only as well, which
  // sets up the second call.
  ASSERT_EQ(chmod(src.c_str(), 0444), 0);
  const std::string dst = Path("ro.wav");
  ASSERT_EQ(InstallerDecode(src, dst), 0);
  struct stat st;
  ASSERT_EQ(stat(dst.c_str(), &st), 0);
  // The mode has to be applied after the audio is written or to a file already open, as 0444 lets
  // an ordinary user open nothing for writing.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  // The read-only result of the first call is replaced by the next one.
  ASSERT_EQ(InstallerDecode(src, dst), 0);
  EXPECT_EQ(ReadFileBytes(dst), ExpectedWave(samples, 16, 44100));
}

TEST_F(FrontEndTest, ConcurrentCallsRunOneAtATime) {
  // The two streams differ in channels, bits and signal, so any decoder state shared between the
  // calls would show in the output bytes.
  const Channels a = MakeSignal(2, 30000, 16, 3);
  const Channels b = MakeSignal(1, 30000, 24, 4);
  StreamOptions ob;
  ob.bps = 24;
  const std::string src_a = WritePloven("a.ploven", a, {});
  const std::string src_b = WritePloven("b.ploven", b, ob);
  // Starting at -1 lets each loop begin. A loop goes on while the result is 0 and stops at the
  // first failure, so an early error is not overwritten by a later success.
  int result_a = -1, result_b = -1;
  std::thread ta([&] {
    for (int i = 0; i < 3 && result_a <= 0; ++i) result_a = InstallerDecode(src_a, Path("a.wav"));
  });
  std::thread tb([&] {
    for (int i = 0; i < 3 && result_b <= 0; ++i) result_b = InstallerDecode(src_b, Path("b.wav"));
  });
  // The results are plain ints written by the threads, so they may be read only after both joins.
  ta.join();
  tb.join();
  EXPECT_EQ(result_a, 0);
  EXPECT_EQ(result_b, 0);
  EXPECT_EQ(ReadFileBytes(Path("a.wav")), ExpectedWave(a, 16, 44100));
  EXPECT_EQ(ReadFileBytes(Path("b.wav")), ExpectedWave(b, 24, 44100));
}

// Every failure of the installer's call returns 1 and writes nothing: an older output of the
// same name stays as it was, and no partial file is left beside it.
struct FailureCase {
  const char* name;
  // Changes the options or samples before the stream is written, for faults that sit in a
  // well-formed stream. May be null.
  void (*prepare)(StreamOptions* options, Channels* samples);
  // Alters the finished bytes, for faults such as a cut or a flipped bit. It can use the frame
  // offsets to hit a chosen frame. May be null.
  void (*damage)(Stream* stream);
};

class InstallerFailureTest : public FrontEndTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallerFailureTest, ReturnsOneAndLeavesNoFile) {
  const FailureCase& c = GetParam();
  Channels samples = MakeSignal(2, 5000, 16);
  StreamOptions options;
  // The order matters: prepare shapes what the writer produces, and damage needs the written bytes
  // and their offsets.
  if (c.prepare != nullptr) c.prepare(&options, &samples);
  Stream stream = WriteStream(samples, options);
  if (c.damage != nullptr) c.damage(&stream);
  const std::string src = Path("bad.ploven");
  WriteFileBytes(src, stream.bytes);
  const std::string dst = Path("bad.wav");
  // The old output is recognisable by its text, so a decode that truncated or replaced it before
  // failing would be caught.
  WriteFileBytes(dst, {'o', 'l', 'd'});
  EXPECT_EQ(InstallerDecode(src, dst), 1);
  EXPECT_EQ(ReadFileBytes(dst), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // The exact folder listing also catches a temporary file under a name the test doesn't know.
  EXPECT_EQ(FolderEntries(dir_), (std::vector<std::string>{"bad.ploven", "bad.wav"}));
  // Without an older file, nothing at all is left.
  std::filesystem::remove(dst);
  // Run a second time with no file in the way, since creating a new output and replacing an old
  // one can fail in different ways.
  EXPECT_EQ(InstallerDecode(src, dst), 1);
  EXPECT_FALSE(FileExists(dst));
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"bad.ploven"});
}

// The faults come to light at different moments. A bad header is known before any audio, a CRC
// error in the middle, a wrong digest at the end when all samples are already decoded.
// TruncatedWithoutDigest cuts exactly between two frames, so each remaining frame is whole and the
// missing samples show only against the total in STREAMINFO.
INSTANTIATE_TEST_SUITE_P(
    Damage, InstallerFailureTest,
    ::testing::Values(
        FailureCase{"Md5Mismatch",
                    [](StreamOptions* o, Channels*) { o->md5 = std::array<uint8_t, 16>{1}; },
                    nullptr},
        FailureCase{"FrameCrcMismatch", nullptr,
                    [](Stream* s) { s->bytes[s->frame_offsets[1] + 20] ^= 0x10; }},
        FailureCase{"TruncatedStream", nullptr,
                    [](Stream* s) { s->bytes.resize(s->frame_offsets[2] + 10); }},
        FailureCase{"TruncatedWithoutDigest",
                    [](StreamOptions* o, Channels*) { o->md5 = std::array<uint8_t, 16>{}; },
                    [](Stream* s) { s->bytes.resize(s->frame_offsets[3]); }},
        FailureCase{"TwentyChannelsInStreamInfo",
                    [](StreamOptions* o, Channels* c) {
                      // STREAMINFO claims 20 channels while the frames carry 16, so the header and
                      // the audio disagree as well.
                      o->streaminfo_channels = 20;
                      *c = MakeSignal(16, 3000, 16);
                    },
                    nullptr},
        FailureCase{"FrameBitsDiffer", [](StreamOptions* o, Channels*) { o->frame_bps = 24; },
                    nullptr},
        FailureCase{"TwelveBits",
                    [](StreamOptions* o, Channels* c) {
                      o->bps = 12;
                      *c = MakeSignal(2, 3000, 12);
                    },
                    nullptr},
        FailureCase{"SampleRateZero",
                    [](StreamOptions* o, Channels*) { o->streaminfo_sample_rate = 0; }, nullptr},
        FailureCase{"TooBigForWave",
                    [](StreamOptions* o, Channels*) {
                      // 2^31 samples of 4 bytes are 2^33 bytes, more than the 32-bit size fields
                      // of a WAVE file can express. The stream itself stays small; only the
                      // declared total is large.
                      o->streaminfo_total_samples = 1ull << 31;  // 8 GiB of 16-bit stereo
                      o->md5 = std::array<uint8_t, 16>{};
                    },
                    nullptr},
        FailureCase{"NotAStream", nullptr,
                    [](Stream* s) {
                      s->bytes.assign({'R', 'I', 'F', 'F', 0, 0});
                    }},
        FailureCase{"NoStreamInfo", nullptr,
                    [](Stream* s) {
                      // Everything before the first frame is removed, marker and metadata
                      // included, so valid frames arrive without a description.
                      s->bytes.erase(s->bytes.begin(), s->bytes.begin() + s->frame_offsets[0]);
                    }}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

TEST_F(FrontEndTest, MissingSourceFails) {
  EXPECT_EQ(InstallerDecode(Path("missing.ploven"), Path("x.wav")), 1);
  EXPECT_FALSE(FileExists(Path("x.wav")));
}

// An input that is missing, not a stream, or endless zeros never costs the good file of the
// output's name: -f replaces it only with a finished decode.
TEST_F(FrontEndTest, ForcedDecodeOfABadInputKeepsTheExistingOutput) {
  // 100 zero bytes more than a megabyte, so the search stops at its limit and not at the end of
  // the file.
  WriteFileBytes(Path("junk.ploven"), std::vector<uint8_t>((1 << 20) + 100, 0));
  struct Case {
    std::string input;
    const char* message;
  };
  // Three ways to have no stream: a file that can't be opened, a device that never ends, and a
  // regular file without a marker. The last two must give the same message.
  const Case cases[] = {
      {Path("missing.ploven"), "ERROR initializing decoder"},
      {"/dev/zero", "zero: ERROR: not a Ploven stream: no stream marker in the first megabyte"},
      {Path("junk.ploven"),
       "junk.ploven: ERROR: not a Ploven stream: no stream marker in the first megabyte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Written afresh for each case, so damage done by one run can't be hidden or blamed on the
    // next.
    WriteFileBytes(Path("good.wav"), {'g', 'o', 'o', 'd'});
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"-d", "-f", "-o", Path("good.wav"), c.input}), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(ReadFileBytes(Path("good.wav")), (std::vector<uint8_t>{'g', 'o', 'o', 'd'}));
    // Neither a temporary file nor anything named after the missing input may appear.
    EXPECT_EQ(FolderEntries(dir_), (std::vector<std::string>{"good.wav", "junk.ploven"}));
  }
}

// The typed call keeps the file of the output's name for a bad input, and without
// permission to replace it; its message level is its own and the program's comes back.
TEST_F(FrontEndTest, TypedDecodeKeepsTheExistingOutputAndTheCallersLevel) {
  WriteFileBytes(Path("junk.ploven"), std::vector<uint8_t>((1 << 20) + 100, 0));
  const std::string good = WritePloven("good.ploven", MakeSignal(1, 100, 16), {});
  struct Case {
    std::string input;
    bool overwrite;
    int verbosity;
    const char* message;  // "" when the call is silent
  };
  // The first three inputs are bad although overwriting is allowed. The last is a good stream that
  // fails for want of that permission alone. Level 0 has to be silent and level 1 has to print the
  // reason.
  const Case cases[] = {
      {Path("missing.ploven"), true, 0, ""},
      {"/dev/zero", true, 1, "not a Ploven stream: no stream marker in the first megabyte"},
      {Path("junk.ploven"), true, 0, ""},
      {good, false, 1, "already exists, use -f to override"},
  };
  // Kept to show that the call puts the global level back on its failure paths too, also when its
  // own level differs.
  const int level = ploven::g_verbosity;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    WriteFileBytes(Path("out.wav"), {'o', 'l', 'd'});
    ploven::WavDecodeOptions options;
    options.overwrite = c.overwrite;
    options.verbosity = c.verbosity;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ploven::DecodeToWav(c.input.c_str(), Path("out.wav").c_str(), options, nullptr), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    if (*c.message == '\0') {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_EQ(ploven::g_verbosity, level);
    EXPECT_EQ(ReadFileBytes(Path("out.wav")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(FolderEntries(dir_),
              (std::vector<std::string>{"good.ploven", "junk.ploven", "out.wav"}));
  }
}

// Into a folder held open, the output is written there with the input's mode and times, whatever
// its path names by then: the folder renamed and a link to another in its place, that one gets
// nothing.
TEST_F(FrontEndTest, TypedDecodeIntoAnOpenFolderWritesThereWhateverItsPathNames) {
  const std::string good = WritePloven("good.ploven", MakeSignal(1, 100, 16), {});
  chmod(good.c_str(), 0640);
  ploven::WavDecodeOptions options;
  // A decode by path provides the reference bytes, before the folders are moved about.
  ASSERT_EQ(ploven::DecodeToWav(good.c_str(), Path("plain.wav").c_str(), options, nullptr), 0);
  std::filesystem::create_directory(Path("held"));
  std::filesystem::create_directory(Path("elsewhere"));
  // Opened before the rename: an open descriptor stays with the folder itself, while the name
  // "held" will soon lead elsewhere.
  platform::FolderDescriptor folder;
  ASSERT_TRUE(folder.Open(Path("held")));
  std::filesystem::rename(Path("held"), Path("moved"));
  std::filesystem::create_directory_symlink(Path("elsewhere"), Path("held"));
  options.folder = &folder;
  // The path still says "held", which is now a link to "elsewhere". Opening the output by that
  // path would put it there, so the file has to be created relative to the open folder.
  EXPECT_EQ(ploven::DecodeToWav(good.c_str(), Path("held/out.wav").c_str(), options, nullptr), 0);
  EXPECT_EQ(FolderEntries(Path("elsewhere")), std::vector<std::string>{});
  EXPECT_EQ(FolderEntries(Path("moved")), std::vector<std::string>{"out.wav"});
  EXPECT_EQ(ReadFileBytes(Path("moved/out.wav")), ReadFileBytes(Path("plain.wav")));
  struct stat in {};
  struct stat out {};
  ASSERT_EQ(stat(good.c_str(), &in), 0);
  ASSERT_EQ(stat(Path("moved/out.wav").c_str(), &out), 0);
  EXPECT_EQ(out.st_mode & 0777, 0640u & ~static_cast<unsigned>(umask(umask(0))));
  EXPECT_EQ(out.st_mtim.tv_sec, in.st_mtim.tv_sec);
}

// Decoding the standard input: a stream that never shows a marker ends with the error a file
// gets instead of being searched for ever, and an ID3v2 tag before the marker does not count
// towards the bytes searched.
TEST_F(FrontEndTest, StandardInputWithoutAStreamMarkerGivesUp) {
  const Channels samples = MakeSignal(1, 500, 16);
  const std::vector<uint8_t> stream = ReadFileBytes(WritePloven("s.ploven", samples, {}));
  // A tag of one and a half megabytes: the marker lies beyond the first megabyte of input
  // but right after the tag.
  constexpr uint32_t kTagSize = 1536 << 10;
  // An ID3v2 header has ten bytes: the letters, two version bytes, a flag byte and four size
  // bytes.
  std::vector<uint8_t> tagged = {'I', 'D', '3', 4, 0, 0};
  // The tag size is stored in four groups of 7 bits, highest first, with the top bit of each byte
  // clear. 1536 << 10 is 1572864, which gives 0, 96, 0, 0, since 96 * 16384 = 1572864.
  for (int shift = 21; shift >= 0; shift -= 7) tagged.push_back((kTagSize >> shift) & 0x7F);
  tagged.resize(tagged.size() + kTagSize, 0);
  tagged.insert(tagged.end(), stream.begin(), stream.end());
  const std::vector<uint8_t> endless;  // empty: read /dev/zero instead of a pipe

  struct Case {
    const char* name;
    const std::vector<uint8_t>* input;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {"zeros", &endless, 1,
       "-: ERROR: not a Ploven stream: no stream marker in the first megabyte"},
      {"tagged", &tagged, 0, nullptr},
  };
  // A decoder that stopped reading early must fail the test, not end it through SIGPIPE.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int input = -1;
    std::thread writer;
    // An empty input selects the endless device. It needs no writer thread, so the thread object
    // stays unstarted.
    if (c.input->empty()) {
      input = open("/dev/zero", O_RDONLY);
    } else {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      input = fds[0];
      // The tag alone is far larger than a pipe holds, so writing it from this thread would block
      // before the decoder runs. The bytes are passed as a pointer, which holds because the thread
      // is joined before the loop moves on.
      writer = std::thread([fd = fds[1], bytes = c.input] {
        size_t done = 0;
        while (done < bytes->size()) {
          // A pipe may take less than was offered, so the loop continues from what was accepted.
          // With SIGPIPE ignored, a reader that has gone away shows up as -1 and ends the loop.
          const ssize_t n = write(fd, bytes->data() + done, bytes->size() - done);
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
        // Closing the write end gives the decoder its end of input; without it the decoder would
        // wait for more.
        close(fd);
      });
    }
    ASSERT_GE(input, 0);
    // The real standard input is kept under another descriptor so that it can be put back after
    // the run.
    const int saved = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(input, STDIN_FILENO), STDIN_FILENO);
    // Standard input is now the sole read end of the pipe, so replacing it later is enough to
    // release a blocked writer.
    close(input);
    testing::internal::CaptureStderr();
    const int result = Run({"-d", "-f", "-o", Path("in.wav"), "-"});
    const std::string err = testing::internal::GetCapturedStderr();
    // Bytes that stdio read ahead and an end-of-file or error mark belong to this case. Left in
    // place, they would be the first thing the next case sees.
    __fpurge(stdin);
    clearerr(stdin);
    // Has to come before the join: it closes the last read end, so a writer still blocked on a
    // full pipe gets an error and finishes. Joining first could wait for ever.
    dup2(saved, STDIN_FILENO);
    close(saved);
    if (writer.joinable()) writer.join();
    EXPECT_EQ(result, c.result) << err;
    if (c.message != nullptr) {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
      EXPECT_FALSE(FileExists(Path("in.wav")));
    } else {
      EXPECT_EQ(ReadFileBytes(Path("in.wav")), ExpectedWave(samples, 16, 44100));
    }
    // Removed so that the next case starts without an output.
    std::remove(Path("in.wav").c_str());
  }
  sigaction(SIGPIPE, &previous, nullptr);
}

// The output takes only the input's permission bits, masked by the umask: never setuid,
// setgid, sticky or a write bit the umask takes away.
TEST_F(FrontEndTest, OutputModeDropsSpecialBitsAndHonoursTheUmask) {
  const std::string src = WritePloven("m.ploven", MakeSignal(1, 100, 16), {});
  // All twelve mode bits are set on the source, so each bit that must not be carried over is there
  // to be dropped.
  ASSERT_EQ(chmod(src.c_str(), 07777), 0);
  // The umask belongs to the process, so it is restored straight after the run and before any
  // assertion can leave the test.
  const mode_t old_mask = umask(022);
  const int result = Run({"-d", "-s", src});
  umask(old_mask);
  ASSERT_EQ(result, 0);
  struct stat st;
  ASSERT_EQ(stat(Path("m.wav").c_str(), &st), 0);
  // 0777 without the umask's 022 is 0755. The comparison keeps the top three bits in view, so a
  // surviving setuid, setgid or sticky bit would fail it.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// A name that exists as anything, a dangling symbolic link included, needs -f; with -f the
// link is kept and the file it names is written.
TEST_F(FrontEndTest, DanglingSymbolicLinkAsOutputNeedsForce) {
  const Channels samples = MakeSignal(1, 100, 16);
  const std::string src = WritePloven("s.ploven", samples, {});
  // The target is a relative name, resolved in the link's own folder, and doesn't exist yet. A
  // check that follows links would call the output name free.
  ASSERT_EQ(symlink("target.wav", Path("s.wav").c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"-d", src}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("already exists, use -f to override"),
            std::string::npos);
  EXPECT_FALSE(FileExists(Path("target.wav")));
  ASSERT_EQ(Run({"-d", "-s", "-f", src}), 0);
  struct stat st;
  // lstat looks at the link itself, so a run that replaced the link by a regular file would be
  // seen.
  ASSERT_EQ(lstat(Path("s.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes(Path("target.wav")), ExpectedWave(samples, 16, 44100));
}

TEST_F(FrontEndTest, ExistingOutputWithoutForceIsKept) {
  const std::string src = WritePloven("k.ploven", MakeSignal(1, 100, 16), {});
  WriteFileBytes(Path("k.wav"), {'k', 'e', 'e', 'p'});
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"-d", src}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("already exists, use -f to override"), std::string::npos);
  // The refusal has to come before the file is opened for writing, as opening it would already
  // empty it.
  EXPECT_EQ(ReadFileBytes(Path("k.wav")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

// An output that takes no data (a full device) is a write error, named as such: the stream
// itself decodes fine, so no decoding error is reported.
TEST_F(FrontEndTest, AFullOutputIsAWriteErrorNotADecodingError) {
  // The device exists on Linux but not on every system, so the test is skipped where it is
  // missing.
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string src = WritePloven("w.ploven", MakeSignal(2, 40000, 16), {});
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"-d", "-f", "-o", "/dev/full", src}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("w.ploven: ERROR writing decoded audio to /dev/full: No space left on device"),
            std::string::npos)
      << err;
  // The expected message says "decoded", which doesn't contain "decoding", so this finds a second,
  // wrong report and not the right one.
  EXPECT_EQ(err.find("decoding"), std::string::npos) << err;
  EXPECT_EQ(err.find("state ="), std::string::npos) << err;
}

TEST_F(FrontEndTest, OutputThatIsTheInputIsRefused) {
  const Stream stream = WriteStream(MakeSignal(1, 100, 16), {});
  const std::string src = Path("same.ploven");
  WriteFileBytes(src, stream.bytes);
  // Opening the output would empty the input before a byte of it was read, so the call has to
  // notice that both names mean one file.
  EXPECT_EQ(InstallerDecode(src, src), 1);
  EXPECT_EQ(ReadFileBytes(src), stream.bytes);
}

TEST_F(FrontEndTest, UnknownTotalIsFixedUpAfterDecoding) {
  const Channels samples = MakeSignal(1, 3001, 8);
  StreamOptions options;
  options.bps = 8;
  // A total of 0 means unknown, so the size fields can be filled in only after the last sample.
  // The 3001 bytes of audio are odd, so the pad byte has to be settled at the end too.
  options.streaminfo_total_samples = 0;
  const std::string src = WritePloven("t0.ploven", samples, options);
  ASSERT_EQ(InstallerDecode(src, Path("t0.wav")), 0);
  EXPECT_EQ(ReadFileBytes(Path("t0.wav")), ExpectedWave(samples, 8, 44100));
  // The same for AIFF, where the number of sample frames in the header has to be corrected as well
  // as the chunk sizes.
  ASSERT_EQ(Run({"-d", "-s", "-f", "-o", Path("t0.aiff"), src}), 0);
  EXPECT_EQ(ReadFileBytes(Path("t0.aiff")), ExpectedAiff(samples, 8, 44100));
}

TEST_F(FrontEndTest, FrameRunningPastTheDeclaredTotalIsCutToIt) {
  // STREAMINFO says 1000 samples; the only frame holds 4096. The data must match the header.
  const Channels samples = MakeSignal(2, 4096, 16);
  StreamOptions options;
  options.blocksize = 4096;
  options.streaminfo_total_samples = 1000;
  options.md5 = std::array<uint8_t, 16>{};
  const std::string src = WritePloven("over.ploven", samples, options);
  ASSERT_EQ(InstallerDecode(src, Path("over.wav")), 0);
  // 1000 stereo samples of 16 bits make 4000 data bytes. The other 3096 samples of the frame are
  // dropped.
  EXPECT_EQ(ReadFileBytes(Path("over.wav")), ExpectedWave(Slice(samples, 0, 1000), 16, 44100));
}

TEST_F(FrontEndTest, AiffChosenByNameOrOption) {
  const Channels samples = MakeSignal(2, 2001, 24);
  StreamOptions options;
  options.bps = 24;
  options.sample_rate = 22050;
  const std::string src = WritePloven("a.ploven", samples, options);
  const std::vector<uint8_t> expected = ExpectedAiff(samples, 24, 22050);
  // The ending is compared without regard to case, and the next run shows that the short form
  // ".aif" counts as well.
  ASSERT_EQ(Run({"-d", "-s", "-o", Path("x.AIFF"), src}), 0);
  EXPECT_EQ(ReadFileBytes(Path("x.AIFF")), expected);
  ASSERT_EQ(Run({"-d", "-s", "-o", Path("y.aif"), src}), 0);
  EXPECT_EQ(ReadFileBytes(Path("y.aif")), expected);
  // Without -o the output is named after the input, and the option decides the ending, here
  // "a.aiff".
  ASSERT_EQ(Run({"-d", "-s", "--force-aiff-format", src}), 0);
  EXPECT_EQ(ReadFileBytes(Path("a.aiff")), expected);
}

TEST_F(FrontEndTest, RawInEveryByteOrderAndSign) {
  struct Case {
    unsigned bps;
    const char* endian;
    const char* sign;
    bool big, is_unsigned;
  } cases[] = {{16, "big", "signed", true, false},
               {16, "l", "u", false, true},
               {24, "", "unsigned", true, true},
               {8, "little", "signed", false, false},
               {24, "little", "s", false, false}};
  // The words for byte order and sign may be shortened, as "l", "u" and "s" show. All cases write
  // r.raw, hence the -f.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bps);
    SCOPED_TRACE(c.endian);
    const Channels samples = MakeSignal(2, 1500, c.bps, c.bps);
    StreamOptions options;
    options.bps = c.bps;
    const std::string src = WritePloven("r.ploven", samples, options);
    ASSERT_EQ(Run({"-d", "-s", "-f", "--force-raw-format", std::string("--endian=") + c.endian,
                   std::string("--sign=") + c.sign, src}),
              0);
    EXPECT_EQ(ReadFileBytes(Path("r.raw")), ExpectedRaw(samples, c.bps, c.big, c.is_unsigned));
  }
}

TEST_F(FrontEndTest, RawWithoutEndianAndSignIsAUsageError) {
  const std::string src = WritePloven("r.ploven", MakeSignal(1, 10, 16), {});
  testing::internal::CaptureStderr();
  // Raw output has no header to record its layout, so both options are required. With --sign
  // missing, the run stops before creating a file.
  EXPECT_EQ(Run({"-d", "--force-raw-format", "--endian=big", src}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("--endian and --sign"), std::string::npos);
  EXPECT_FALSE(FileExists(Path("r.raw")));
}

TEST_F(FrontEndTest, SkipAndUntilCutTheOutput) {
  const Channels samples = MakeSignal(2, 10000, 16);
  StreamOptions options;
  options.blocksize = 1024;
  const std::string src = WritePloven("s.ploven", samples, options);
  struct Case {
    std::vector<std::string> args;
    // The samples expected in the output, as a half-open range: --until names the first sample
    // left out. "+50" counts from the skip point (100 + 50 = 150), "-500" from the end (10000 -
    // 500 = 9500), and 0.1 s at 44100 Hz is sample 4410. Skipping to 1500 starts inside the second
    // frame, which holds 1024 to 2047.
    size_t begin, end;
  } cases[] = {
      {{"--skip=1000", "--until=3000"}, 1000, 3000},
      {{"--skip=1500"}, 1500, 10000},
      {{"--until=2500"}, 0, 2500},  // inside a frame
      {{"--until=-0"}, 0, 10000},   // to the end
      {{"--until=-500"}, 0, 9500},  // from the end
      {{"--skip=100", "--until=+50"}, 100, 150},
      {{"--skip=0:00.1"}, 4410, 10000},  // a time at 44100 Hz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // All cases write the same file, so -f is needed. The options go in front and the source comes
    // last.
    std::vector<std::string> args = {"-d", "-s", "-f", "-o", Path("s.wav")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(src);
    ASSERT_EQ(Run(args), 0);
    EXPECT_EQ(ReadFileBytes(Path("s.wav")),
              ExpectedWave(Slice(samples, c.begin, c.end), 16, 44100));
  }
}

TEST_F(FrontEndTest, BadSkipAndUntilValuesFail) {
  const std::string src = WritePloven("s.ploven", MakeSignal(1, 1000, 16), {});
  // The stream has 1000 samples. "+100" has nothing to be relative to, and 1.5 is neither a sample
  // count nor a time. Skipping 1000 leaves nothing, as does --until=10 after --skip=10. 2000 lies
  // beyond the end and -2000 before the start.
  const std::vector<std::string> bad[] = {{"--skip=+100"},  {"--skip=1.5"},
                                          {"--skip=1000"},  {"--skip=5000"},
                                          {"--until=x"},    {"--skip=10", "--until=10"},
                                          {"--until=2000"}, {"--until=-2000"}};
  testing::internal::CaptureStderr();
  for (const auto& extra : bad) {
    SCOPED_TRACE(extra.back());
    std::vector<std::string> args = {"-d", "-f", "-o", Path("b.wav")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(src);
    EXPECT_EQ(Run(args), 1);
    EXPECT_FALSE(FileExists(Path("b.wav")));
  }
  // The messages are captured to keep the test log short; their text is not checked.
  testing::internal::GetCapturedStderr();
}

TEST_F(FrontEndTest, UntilNeedsAKnownTotalAndTheMessageNamesPloven) {
  StreamOptions options;
  // Without a total there is nothing to check the end point against, so even an absolute
  // --until=500 is refused.
  options.streaminfo_total_samples = 0;
  const std::string src = WritePloven("u.ploven", MakeSignal(1, 1000, 16), options);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"-d", "-o", Path("u.wav"), "--until=500", src}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot use --until when Ploven metadata has total sample count of 0"),
            std::string::npos)
      << err;
  EXPECT_FALSE(FileExists(Path("u.wav")));
}

TEST_F(FrontEndTest, CueRangeSelectsSamplesBetweenCuePoints) {
  const Channels samples = MakeSignal(1, 8000, 16);
  StreamOptions options;
  // Index offsets are relative to their track: 1.1 is 0 + 150 = 150 and 2.1 is 3000 + 500 = 3500.
  // Track 170 is the lead-out at the end of the stream, 8000.
  options.extra_blocks.push_back(
      {5, CueSheetBody({{1, 0, {{0, 0}, {1, 150}}}, {2, 3000, {{1, 500}}}, {170, 8000, {}}})});
  const std::string src = WritePloven("c.ploven", samples, options);
  // The range ends just before the second cue point, so samples 150 to 3499 are written.
  ASSERT_EQ(Run({"-d", "-s", "-o", Path("c.wav"), "--cue=1.1-2.1", src}), 0);
  EXPECT_EQ(ReadFileBytes(Path("c.wav")), ExpectedWave(Slice(samples, 150, 3500), 16, 44100));
  ASSERT_EQ(Run({"-d", "-s", "-f", "-o", Path("c.wav"), "--cue=2.1", src}), 0);
  EXPECT_EQ(ReadFileBytes(Path("c.wav")), ExpectedWave(Slice(samples, 3500, 8000), 16, 44100));
  testing::internal::CaptureStderr();
  // The end lies before the start, so the run is refused even though both cue points exist.
  EXPECT_EQ(Run({"-d", "-f", "-o", Path("c.wav"), "--cue=2.1-1.1", src}), 1);
  testing::internal::GetCapturedStderr();
  // The failed run leaves the output of the run before it as it was.
  EXPECT_EQ(ReadFileBytes(Path("c.wav")), ExpectedWave(Slice(samples, 3500, 8000), 16, 44100));
}

TEST_F(FrontEndTest, TestModeWritesNothingAndFindsDamage) {
  Stream stream = WriteStream(MakeSignal(2, 5000, 16), {});
  WriteFileBytes(Path("t.ploven"), stream.bytes);
  // The undamaged stream has to pass first; otherwise the failure after the flipped bit would
  // prove nothing.
  EXPECT_EQ(Run({"-t", "-s", Path("t.ploven")}), 0);
  EXPECT_FALSE(FileExists(Path("t.wav")));
  stream.bytes[stream.frame_offsets[3] - 1] ^= 0x01;  // the CRC-16 of frame 2
  WriteFileBytes(Path("t.ploven"), stream.bytes);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"-t", Path("t.ploven")}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "PLOVEN__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH"),
            std::string::npos);
}

// With -F a damaged stream is decoded to the end with silence for the bad frame; the output is
// kept (with or without a digest to find the damage), the run says that it holds damaged
// audio and fails.
TEST_F(FrontEndTest, DecodeThroughErrorsKeepsGoingWithSilenceForTheBadFrame) {
  // With a digest the damage is found twice, by the frame's CRC and by the MD5 at the end; without
  // one the CRC alone has to make the run fail.
  for (const bool with_digest : {false, true}) {
    SCOPED_TRACE(with_digest);
    Channels samples = MakeSignal(1, 4096, 16);
    StreamOptions options;
    options.blocksize = 1024;
    if (!with_digest) options.md5 = std::array<uint8_t, 16>{};
    Stream stream = WriteStream(samples, options);
    // Damage the CRC-16 footer of frame 1 only: the frame is delivered as silence.
    stream.bytes[stream.frame_offsets[2] - 1] ^= 0xFF;
    WriteFileBytes(Path("f.ploven"), stream.bytes);
    WriteFileBytes(Path("f.wav"), {'o', 'l', 'd'});
    testing::internal::CaptureStderr();
    // The result is 1 although an output is written and kept: a caller has to learn that the audio
    // isn't complete.
    EXPECT_EQ(Run({"-d", "-f", "-F", "-o", Path("f.wav"), Path("f.ploven")}), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(Path("f.wav") + " holds damaged audio"), std::string::npos) << err;
    // With 1024 samples to a block, frame 1 covers samples 1024 to 2047. Silence in their place
    // keeps frames 2 and 3 at their right position in time.
    for (size_t i = 1024; i < 2048; ++i) samples[0][i] = 0;
    EXPECT_EQ(ReadFileBytes(Path("f.wav")), ExpectedWave(samples, 16, 44100));
  }
}

TEST_F(FrontEndTest, DoesNotChangeTheLocale) {
  // The environment names another locale than the one in force, so a decoder that took its locale
  // from the environment would change the value read back below.
  ASSERT_EQ(setenv("LC_ALL", "C.UTF-8", 1), 0);
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  const std::string src = WritePloven("l.ploven", MakeSignal(1, 100, 16), {});
  ASSERT_EQ(InstallerDecode(src, Path("l.wav")), 0);
  // A null locale only asks for the current setting and changes nothing.
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  unsetenv("LC_ALL");
}

TEST_F(FrontEndTest, ClosedPipeOnStandardOutputIsAFailureNotADeath) {
  const std::string src = WritePloven("p.ploven", MakeSignal(2, 50000, 16), {});
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With the read end closed, the first write to the pipe fails. By default it would also raise
  // SIGPIPE, which ends the process, tests and all.
  close(fds[0]);
  // Output the test program still has buffered must go to the real standard output before the
  // descriptor is swapped.
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_EQ(dup2(fds[1], STDOUT_FILENO), STDOUT_FILENO);
  close(fds[1]);
  const int result = Run({"-d", "--totally-silent", "-c", src});
  // Audio that could not be written may still sit in the buffer. It is thrown away before the
  // descriptor comes back, or it would be printed into the test log.
  __fpurge(stdout);
  clearerr(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(result, 1);
}

TEST_F(FrontEndTest, FailureWritingToAPipeDoesNotRemoveThePipe) {
  const std::string fifo = Path("pipe.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing waits for a reader, so one has to run in a thread of its own. It
  // reads until the decoder closes its end.
  std::thread reader([&] {
    FILE* f = std::fopen(fifo.c_str(), "rb");
    if (f == nullptr) return;
    char buffer[4096];
    while (std::fread(buffer, 1, sizeof buffer, f) > 0) {
    }
    std::fclose(f);
  });
  StreamOptions options;
  // A wrong digest is noticed after the last sample, so the failure comes when the audio has
  // already gone through the pipe and the clean-up of a failed output is due.
  options.md5 = std::array<uint8_t, 16>{9};
  const std::string src = WritePloven("p.ploven", MakeSignal(1, 2000, 16), options);
  EXPECT_EQ(InstallerDecode(src, fifo), 1);
  reader.join();
  struct stat st;
  // A failed decode removes a partial regular file, but a FIFO was made by someone else and has to
  // be there afterwards, still as a FIFO.
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(IffLimits, DataChunkMustFitTheSizeFields) {
  // The outer size field counts 36 bytes besides the data in a WAVE file and 46 in an AIFF file.
  // At 0xFFFFFFFF - 36 the data length is odd, and its pad byte takes the sum one past 32 bits.
  // One byte less is even, needs no pad and fits.
  EXPECT_TRUE(ploven::IffDataSizeFits(0xFFFFFFFFull - 36 - 1, false));
  EXPECT_FALSE(ploven::IffDataSizeFits(0xFFFFFFFFull - 36, false));  // odd: the pad byte wraps
  EXPECT_TRUE(ploven::IffDataSizeFits(0xFFFFFFFFull - 46 - 1, true));
  EXPECT_FALSE(ploven::IffDataSizeFits(0xFFFFFFFFull - 46, true));
  // A length above 32 bits has to be refused before it is cut down: 2^33 would become 0 and seem
  // to fit.
  EXPECT_FALSE(ploven::IffDataSizeFits(1ull << 33, false));
}

}  // namespace
}  // namespace ploven_test

namespace ploven_test {
namespace {

// The demo file in examples/ decodes to the tone it was made from.
TEST_F(FrontEndTest, ExampleToneDecodes) {
  const std::string example = std::string(VELMORIN_SOURCE_DIR) + "/examples/tone.ploven";
  // Asserted first with the path in the message, so a wrong source folder isn't mistaken for a
  // decoding fault.
  ASSERT_TRUE(FileExists(example)) << example;
  ASSERT_EQ(InstallerDecode(example, Path("tone.wav")), 0);
  // The comparison is byte for byte, so MakeDemoTone and the stored example have to change
  // together.
  EXPECT_EQ(ReadFileBytes(Path("tone.wav")), ExpectedWave(MakeDemoTone(), 16, 44100));
}

}  // namespace
}  // namespace ploven_test
