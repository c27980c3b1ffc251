// velmorin-render as a user runs it: damaged and hostile MIDI files, plug-ins that are not
// the two-output instrument it expects, presets the instrument refuses, outputs that are
// devices or the input itself. Every refusal exits 1 with a message and leaves no file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/media/sound_file.h"
#include "tools/render/midi_bytes.h"

namespace {

namespace fs = std::filesystem;

// A run that never exits normally keeps status -1: fork or waitpid failed, or a signal ended the
// child. Tests expect exactly 0 or 1, so a crash of the program can't pass for a refusal.
struct Outcome {
  int status = -1;
  std::string errors;
};

// Runs velmorin-render with the arguments, its error stream captured.
Outcome RunRender(const std::vector<std::string>& arguments, const fs::path& dir) {
  // The error stream goes to a file in the test's own folder rather than a pipe, so the parent can
  // simply wait and read afterwards, with no pipe buffer to fill up and block the child.
  const fs::path errors = dir / "stderr.txt";
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    std::vector<char*> argv;
    std::string program = VELMORIN_RENDER_PROGRAM;
    argv.push_back(program.data());
    // execv takes mutable char pointers, so the arguments are copied. The vector has its full size
    // before any pointer is taken and must live until execv, since argv only borrows the strings.
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int out = open("/dev/null", O_WRONLY);
    dup2(err, 2);
    dup2(out, 1);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream flushing inherited
    // from the test process, and 127 matches neither status the tests expect.
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
  std::ifstream in(errors);
  outcome.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Removed before returning, so that Entries() lists only what the test and the program left in
  // the folder.
  fs::remove(errors);
  return outcome;
}

std::vector<uint8_t> Midi(const std::vector<std::vector<uint8_t>>& tracks, uint16_t division = 480,
                          int announced = -1, size_t cut = 0) {
  return rendertest::MidiBytes(tracks, division, announced, cut);
}

// Key 60 from tick 0 to tick 480, then the end of the track. The delta 0x83 0x60 is 3 * 128 + 96 =
// 480 ticks, one quarter at the default division.
const std::vector<uint8_t> kNote = {0x00, 0x90, 60,   100,  0x83, 0x60, 0x80,
                                    60,   0,    0x00, 0xFF, 0x2F, 0x00};

class RenderProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/render_program.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = m_dir / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  std::string Out() const { return (m_dir / "out.wav").string(); }
  // The folder holds only the named files (no output, no temporary left behind).
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename());
    // A directory iterator gives no particular order; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path m_dir;
};

TEST_F(RenderProgram, DamagedAndOversizedFilesAreRefusedWithoutOutput) {
  // A tempo of 0xFFFFFF microseconds per quarter at division 1 and a huge delta: years.
  const std::vector<uint8_t> slow = {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF, 0x00,
                                     0x90, 60,   100,  0x8F, 0xFF, 0xFF, 0x7F, 0x80,
                                     60,   0,    0x00, 0xFF, 0x2F, 0x00};
  // One note released after ten hours at 120 BPM (72,000 quarters of 480 ticks).
  std::vector<uint8_t> longNote = {0x00, 0x90, 60, 100};
  // 72,000 * 480 = 34,560,000 ticks, which still fits the 28 bits that AppendDelta can write in
  // four bytes.
  rendertest::AppendDelta(longNote, 72000u * 480u);
  longNote.insert(longNote.end(), {0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* message;
  };
  // The cut of 5 takes the note off's velocity and the whole end-of-track event, so the track
  // announces 13 bytes and holds 8. In smpte.mid the high byte 0xE6 is -26 as a signed number,
  // which is none of the SMPTE rates (-24, -25, -29, -30). noise.mid begins with the right four
  // letters but stops inside the header's length field.
  const Case cases[] = {
      {"cut.mid", Midi({kNote}, 480, -1, 5), "ends before its announced length"},
      {"missing.mid", Midi({kNote}, 480, 3), "holds 1 track, its header announces 3"},
      {"noise.mid", {'M', 'T', 'h', 'd', 1, 2, 3}, "Standard MIDI file"},
      {"smpte.mid", Midi({kNote}, 0xE600 | 40), "unknown SMPTE"},
      {"slow.mid", Midi({slow}, 1), "longer than the limit"},
      {"long.mid", Midi({longNote}), "longer than the limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Write(c.name, c.file);
    const Outcome outcome = RunRender({VELMORIN_TEST_PLUGIN, in, Out()}, m_dir);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find(c.message), std::string::npos) << outcome.errors;
    EXPECT_FALSE(fs::exists(Out()));
    // With the input gone and the captured errors already removed by RunRender, an empty folder
    // proves that neither an output nor a temporary file stayed behind.
    fs::remove(in);
    EXPECT_TRUE(Entries().empty());
  }
}

// Effects are refused; an instrument with inputs and more outputs gets a buffer for each.
TEST_F(RenderProgram, PluginsGetTheBuffersTheyDeclare) {
  const std::string in = Write("note.mid", Midi({kNote}));
  const Outcome effect = RunRender({VELMORIN_TEST_EFFECT_PLUGIN, in, Out()}, m_dir);
  EXPECT_EQ(effect.status, 1);
  EXPECT_NE(effect.errors.find("is not an instrument"), std::string::npos) << effect.errors;
  EXPECT_FALSE(fs::exists(Out()));
  const Outcome wide = RunRender({VELMORIN_TEST_WIDE_PLUGIN, in, Out()}, m_dir);
  EXPECT_EQ(wide.status, 0) << wide.errors;
  EXPECT_TRUE(fs::exists(Out()));
}

TEST_F(RenderProgram, OutputsThatAreDevicesOrTheInput) {
  const std::string in = Write("note.mid", Midi({kNote}));
  const Outcome null = RunRender({"--", VELMORIN_TEST_PLUGIN, in, "/dev/null"}, m_dir);
  EXPECT_EQ(null.status, 0) << null.errors;
  // /dev/full is a Linux device that fails each write with "no space left", so this step is
  // skipped on systems without it.
  if (fs::exists("/dev/full")) {
    const Outcome full = RunRender({VELMORIN_TEST_PLUGIN, in, "/dev/full"}, m_dir);
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.errors.find("disk is full"), std::string::npos) << full.errors;
  }
  // MidiBytes gives the same bytes for the same arguments, so this equals what was written to the
  // input. Comparing it after the run shows that the refusal came before the input was touched.
  const std::vector<uint8_t> before = Midi({kNote});
  const Outcome self = RunRender({VELMORIN_TEST_PLUGIN, in, in}, m_dir);
  EXPECT_EQ(self.status, 1);
  EXPECT_NE(self.errors.find("is the input"), std::string::npos) << self.errors;
  std::ifstream back(in, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(back), {}), before);
}

TEST_F(RenderProgram, AFileWithoutNotesWarns) {
  // The track holds nothing but its end event. This is a warning and not a refusal: the message
  // appears, yet the status is 0.
  const std::string in = Write("empty.mid", Midi({{0x00, 0xFF, 0x2F, 0x00}}));
  const Outcome outcome = RunRender({VELMORIN_TEST_PLUGIN, in, Out()}, m_dir);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_NE(outcome.errors.find("holds no notes"), std::string::npos) << outcome.errors;
}

// The instrument answers whether it took a preset: anything else is refused.
TEST_F(RenderProgram, PresetsTheInstrumentDoesNotTakeAreRefused) {
  const std::string in = Write("note.mid", Midi({kNote}));
  const std::string garbage = Write("garbage.preset", {0x01, 0x02, 0x03, 0xFF, 'x'});
  const Outcome outcome = RunRender({"--preset", garbage, VELMORIN_PLUGIN, in, Out()}, m_dir);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.errors.find("did not take the preset"), std::string::npos) << outcome.errors;
  EXPECT_FALSE(fs::exists(Out()));
  // A well-formed file of the wrong kind must be refused as well, not just a few stray bytes. Only
  // the status is checked here.
  const std::string midiAsPreset = in;
  const Outcome midi = RunRender({"--preset", midiAsPreset, VELMORIN_PLUGIN, in, Out()}, m_dir);
  EXPECT_EQ(midi.status, 1) << midi.errors;
}

}  // namespace

namespace {

// The WAV's left channel.
std::vector<float> ReadLeft(const std::string& path) {
  VAudio::VSoundFileReader file;
  // A file that can't be opened gives an empty vector, which the caller's size check then reports.
  if (!file.Open(path.c_str())) return {};
  const VAudio::SoundFileInfo& info = file.Info();
  // ReadFloat fills interleaved frames, so the buffer needs frames * channels values. Stepping by
  // the channel count picks the first sample of each frame: indices 0, 2, 4 for stereo.
  std::vector<float> frames(static_cast<size_t>(info.frames) * info.channels);
  file.ReadFloat(0, info.frames, frames.data());
  std::vector<float> left;
  for (size_t i = 0; i < frames.size(); i += info.channels) left.push_back(frames[i]);
  return left;
}

}  // namespace

// A note that starts and ends on one tick is released: the instrument falls silent long
// before the render's end instead of holding the note.
TEST_F(RenderProgram, ANoteOnAndOffOnOneTickEnds) {
  // Both deltas before the note off and the end event are 0, so the whole file lies on tick 0 and
  // the render's length comes from the tail.
  const std::vector<uint8_t> track = {0x00, 0x90, 57,   100,  0x00, 0x80,
                                      57,   0,    0x00, 0xFF, 0x2F, 0x00};
  const std::string in = Write("onetick.mid", Midi({track}));
  const Outcome outcome = RunRender({"--tail", "3", VELMORIN_PLUGIN, in, Out()}, m_dir);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  const std::vector<float> left = ReadLeft(Out());
  // More than 88,200 frames, two seconds at 44,100 Hz, must exist. This also keeps the unsigned
  // subtraction below from wrapping around on a short or unreadable file.
  ASSERT_GT(left.size(), 44100u * 2);
  float lastSecond = 0.0f;
  for (size_t i = left.size() - 44100; i < left.size(); ++i) {
    lastSecond = std::max(lastSecond, std::fabs(left[i]));
  }
  // The peak of the last second must stay under 0.001 of full scale, which is -60 dB. A release
  // may still be fading out, but a held note would be far louder.
  EXPECT_LT(lastSecond, 1e-3f);
}
