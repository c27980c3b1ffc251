// The sample oscillator and its fixed-point playback cursor. The cursor is checked on its own
// (interpolation, parking, loop limits, directions); the module plays sound files that the
// tests write with the framework's sound file writer: pitch, level, channels, regions, loop modes,
// gates, loading and its failures, copies and XML, and a render that never waits for a load in
// progress.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/kernels/fixed_point_cursor.h"
#include "dsp/modules/osc/sample_osc.h"
#include "foundation/core/log.h"
#include "foundation/media/sound_file.h"
#include "foundation/media/sound_io_file.h"

// Without a sample loaded the oscillator is silent, whatever its inputs.
template <>
struct VDSP::harness::ModuleTraits<VDSP::VOscSample> : VDSP::harness::DefaultModuleTraits {
  static constexpr float kOutputBound = 0.0f;
};

using VDSP::VOscSample;
VELMORIN_MODULE_CONFORMANCE(VOscSample);

namespace VDSP {
namespace {

namespace fs = std::filesystem;

// The kinds of sound file the tests write.
struct FileKind {
  VAudio::SoundFileType type;
  VAudio::SampleEncoding encoding;
};
constexpr FileKind kWavFloat{VAudio::SoundFileType::kWav, VAudio::SampleEncoding::kFloat32};
constexpr FileKind kAiff16{VAudio::SoundFileType::kAiff, VAudio::SampleEncoding::kPcm16};
constexpr int64_t kOne = VFixedPointCursor::kOne;

// ---- the cursor -----------------------------------------------------------------------------

// Frames 0 .. n - 1 of a channel with `guard` zero frames on each side.
struct Channel {
  std::vector<float> samples;
  int32_t guard = 4;
  const float* Data() const { return samples.data() + guard; }
};

Channel MakeChannel(int32_t frames, float (*f)(int32_t)) {
  Channel c;
  c.samples.assign(static_cast<size_t>(frames) + 2 * static_cast<size_t>(c.guard), 0.0f);
  for (int32_t i = 0; i < frames; ++i)
    c.samples[static_cast<size_t>(i) + static_cast<size_t>(c.guard)] = f(i);
  return c;
}

TEST(FixedPointCursor, ReadsCubicsExactlyAndHitsSamplesAtWholePositions) {
  // A cubic polynomial is its own four-point Lagrange interpolation.
  const Channel c = MakeChannel(16, [](int32_t i) {
    const float x = static_cast<float>(i);
    return 0.001f * x * x * x - 0.02f * x * x + 0.1f * x - 0.3f;
  });
  VFixedPointCursor cursor;
  cursor.Start(c.Data(), 16, 1, 1.0f);
  for (const double at : {2.0, 2.25, 5.5, 7.8125, 12.0}) {
    const double expected = 0.001 * at * at * at - 0.02 * at * at + 0.1 * at - 0.3;
    EXPECT_NEAR(cursor.ReadCubic(static_cast<int64_t>(at * kOne)), expected, 2e-6) << at;
  }
  EXPECT_EQ(cursor.ReadCubic(7 * kOne), c.Data()[7]);
}

TEST(FixedPointCursor, StartParksAtTheEndSilentlyWhileTheLevelRamps) {
  const Channel c = MakeChannel(64, [](int32_t) { return 1.0f; });
  VFixedPointCursor cursor;
  cursor.Start(c.Data(), 64, 1, 1.0f);
  EXPECT_TRUE(cursor.active);
  EXPECT_EQ(cursor.position, 64 * kOne);
  std::vector<float> out(8, 1.0f);
  cursor.PlayOnce(out.data(), 1.0f, 1.0f, 8, 1.0f / 8);
  for (float x : out) EXPECT_EQ(x, 0.0f);
  EXPECT_FLOAT_EQ(cursor.amplitude, 1.0f);
  cursor.PlayLoop(out.data(), 1.0f, 1.0f, 8, 1.0f / 8);
  for (float x : out) EXPECT_EQ(x, 0.0f);
}

TEST(FixedPointCursor, LoopsAreAtLeastTwoFramesAndStayInsideTheChannel) {
  const Channel c = MakeChannel(100, [](int32_t) { return 1.0f; });
  struct Case {
    float startFraction, seconds;
    int64_t loopStart, loopEnd;
  };
  const Case cases[] = {
      {0.5f, 0.0f, 50 * kOne, 52 * kOne},    // raised to two frames
      {0.5f, -3.0f, 50 * kOne, 52 * kOne},   // negative too
      {0.1f, 0.2f, 10 * kOne, 30 * kOne},    // 0.2 s at 100 frames per second
      {0.5f, 1e9f, 50 * kOne, 100 * kOne},   // cut at the channel's end
      {7.0f, 0.1f, 100 * kOne, 102 * kOne},  // a start past the end is held at it
      {-1.0f, 0.1f, 0 * kOne, 10 * kOne},   {NAN, NAN, 0 * kOne, 2 * kOne},
  };
  for (const Case& k : cases) {
    VFixedPointCursor cursor;
    cursor.Start(c.Data(), 100, 1, 100.0f);
    cursor.SetLoop(k.startFraction, k.seconds);
    EXPECT_NEAR(static_cast<double>(cursor.loopStart), static_cast<double>(k.loopStart), 1e4)
        << k.startFraction << " " << k.seconds;
    EXPECT_NEAR(static_cast<double>(cursor.loopEnd), static_cast<double>(k.loopEnd), 1e4)
        << k.startFraction << " " << k.seconds;
  }
}

TEST(FixedPointCursor, PlaysForwardsBackwardsAndAroundItsLoop) {
  const Channel c = MakeChannel(100, [](int32_t i) { return static_cast<float>(i); });
  const auto make = [&c](float trigger) {
    VFixedPointCursor cursor;
    cursor.Start(c.Data(), 100, 1, 1.0f);
    cursor.amplitude = 1.0f;  // no level ramp: outputs read as frame numbers
    cursor.Trigger(trigger);
    return cursor;
  };
  // Backwards once from frame 20: 20, 19, ... 1, then silence from the region start on.
  VFixedPointCursor once = make(0.2f);
  std::vector<float> out(30);
  once.PlayOnce(out.data(), -1.0f, 1.0f, 30, 1.0f / 30);
  for (int i = 0; i < 30; ++i) EXPECT_NEAR(out[i], i < 20 ? 20.0f - i : 0.0f, 1e-4f) << i;

  // Forwards at 1.5 frames per sample in the loop of frames 40 .. 50: after the first pass
  // every read lies between the loop points (a position exactly at the end is read).
  VFixedPointCursor loop = make(0.45f);
  loop.SetLoop(0.4f, 10.0f);
  std::vector<float> many(200);
  loop.PlayLoop(many.data(), 1.5f, 1.0f, 200, 1.0f / 200);
  for (int i = 10; i < 200; ++i) {
    EXPECT_GE(many[i], 40.0f) << i;
    EXPECT_LE(many[i], 50.0f) << i;
  }
  // Backwards the loop wraps upwards at its start.
  VFixedPointCursor back = make(0.45f);
  back.SetLoop(0.4f, 10.0f);
  back.PlayLoop(many.data(), -1.0f, 1.0f, 200, 1.0f / 200);
  for (int i = 10; i < 200; ++i) {
    EXPECT_GE(many[i], 40.0f) << i;
    EXPECT_LE(many[i], 50.0f) << i;
  }
  // Back and forth: the frames climb to the loop end, fall to the start and climb again.
  VFixedPointCursor pingPong = make(0.45f);
  pingPong.SetLoop(0.4f, 10.0f);
  pingPong.PlayPingPong(many.data(), 1.0f, 1.0f, 30, 1.0f / 30);
  const float expected[] = {45, 46, 47, 48, 49, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40, 41};
  for (int i = 0; i < 17; ++i) EXPECT_FLOAT_EQ(many[i], expected[i]) << i;
}

// ---- the module -------------------------------------------------------------------------------

class SampleOsc : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmorin_sample_osc_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    m_savedReader = VAudio::VSound::GetDefaultSoundIOClass();
    VAudio::VSoundIOFile::InstallAsDefault();
  }
  void TearDown() override {
    VAudio::VSound::SetDefaultSoundIOClass(m_savedReader);
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  // A file of `frames` frames: channel 0 = amplitude sin(2 pi f t), channel 1 its negative.
  std::string WriteSine(const char* name, FileKind format, int channels, int rate, double hz,
                        int frames, double amplitude = 0.8) {
    std::vector<float> data(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i) {
      const double x = amplitude * std::sin(2.0 * M_PI * hz * i / rate);
      for (int ch = 0; ch < channels; ++ch)
        data[static_cast<size_t>(i) * channels + ch] = static_cast<float>(ch == 0 ? x : -x);
    }
    const std::string path = m_dir + "/" + name;
    VAudio::VSoundFileWriter file;
    EXPECT_TRUE(file.Open(path.c_str(), format.type, format.encoding,
                          static_cast<uint16_t>(channels), static_cast<uint32_t>(rate)));
    EXPECT_TRUE(file.WriteFloat(data.data(), static_cast<uint64_t>(frames)));
    EXPECT_TRUE(file.Close());
    return path;
  }
  std::string WriteBytes(const char* name, const std::string& bytes) {
    const std::string path = m_dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  harness::SharedBuffersScope m_buffers;
  std::string m_dir;
  VFoundation::VClass* m_savedReader = nullptr;
};

// Frequency from the upward zero crossings between `from` and `to`.
double CrossingHz(const std::vector<float>& x, size_t from, size_t to) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] <= 0.0f && x[i] > 0.0f) {
      const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * 44100.0 / (last - first);
}

double Peak(const std::vector<float>& x, size_t from, size_t to) {
  double peak = 0.0;
  for (size_t i = from; i < to && i < x.size(); ++i) peak = std::max(peak, std::fabs(double{x[i]}));
  return peak;
}

TEST_F(SampleOsc, PlaysAtTheFilesPitchTimesPitchAndScale) {
  // 441 Hz written at 22.05 kHz plays at 441 Hz in a 44.1 kHz engine.
  const std::string path = WriteSine("tone.wav", kWavFloat, 1, 22050, 441.0, 22050);
  struct Case {
    float pitch, scale, smpStart;
    double hz;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 0.0f, 441.0}, {1.0f, 1.0f, 0.0f, 882.0},  {-1.0f, 1.0f, 0.0f, 220.5},
      {0.0f, 0.5f, 0.0f, 220.5}, {0.0f, -1.0f, 0.5f, 441.0},  // backwards from three quarters of
                                                              // the file
  };
  for (const Case& c : cases) {
    auto* node = new VOscSample();
    harness::ModuleHarness h(node);
    ASSERT_TRUE(node->LoadFromFile(path.c_str()));
    h.SetControl("Pitch", c.pitch);
    h.SetControl("PitchScale", c.scale);
    h.SetControl("SmpStart", c.smpStart);
    h.SetControl("Amp", 1.0f);
    h.SetControl("Gate", 1.0f);
    const harness::Rendered out = h.Render(4410, 64);
    EXPECT_NEAR(CrossingHz(out.Audio(0), 64, 4410), c.hz, 0.5) << c.pitch << " " << c.scale;
    // "Amp" 1 plays at half the file's level; a mono file feeds both outputs.
    EXPECT_NEAR(Peak(out.Audio(0), 64, 4410), 0.4, 0.01);
    EXPECT_EQ(out.Audio(0), out.Audio(1));
  }
}

TEST_F(SampleOsc, StereoFilesFeedOneChannelPerOutput) {
  const std::string path = WriteSine("stereo.aiff", kAiff16, 2, 44100, 300.0, 44100);
  auto* node = new VOscSample();
  harness::ModuleHarness h(node);
  ASSERT_TRUE(node->LoadFromFile(path.c_str()));
  h.SetControl("Gate", 1.0f);
  const harness::Rendered out = h.Render(2048, 64);
  EXPECT_GT(Peak(out.Audio(0), 64, 2048), 0.1);
  for (size_t i = 0; i < 2048; ++i) EXPECT_FLOAT_EQ(out.Audio(1)[i], -out.Audio(0)[i]) << i;
}

// 500 Hz at 44.1 kHz: a loop of 0.1 s holds exactly 50 periods and joins without a step.
TEST_F(SampleOsc, LoopModesKeepSoundingWithoutClicksAndReleaseModesRunOut) {
  const std::string path = WriteSine("loop.wav", kWavFloat, 1, 44100, 500.0, 44100);
  // The largest step between samples of the played sine (0.4 x 2 pi 500 / 44100), with room
  // for interpolation.
  const double smooth = 0.4 * 2.0 * M_PI * 500.0 / 44100.0 * 1.05;
  struct Case {
    const char* mode;
    bool soundsAfterRelease;
  };
  const Case cases[] = {
      {"I-->", false}, {">-->", true}, {"<-->", true}, {">--> Rel", false}, {"<--> Rel", false},
  };
  for (int32_t mode = 0; mode < VOscSample::kModeCount; ++mode) {
    const Case& c = cases[mode];
    auto* node = new VOscSample();
    harness::ModuleHarness h(node);
    ASSERT_TRUE(node->LoadFromFile(path.c_str()));
    h.SetControl("LMode", static_cast<float>(mode));
    h.SetControl("Amp", 1.0f);
    h.SetControl("SmpEnd", 0.5f);  // the region: the first half second
    h.SetControl("LStart", 0.5f);  // the loop: 0.25 s to 0.35 s
    h.SetControl("LLength", 0.1f);
    h.SetControl("Gate", 1.0f);
    const harness::Rendered held = h.Render(44100, 64);  // twice the region's length
    const std::vector<float>& x = held.Audio(0);
    const bool loops = std::string(c.mode) != "I-->";
    EXPECT_EQ(Peak(x, 30000, 44100) > 0.3, loops) << c.mode;
    double step = 0.0;
    for (size_t i = 128; i < 44100; ++i) {
      if (x[i] != 0.0f && x[i - 1] != 0.0f)
        step = std::max(step, std::fabs(double{x[i] - x[i - 1]}));
    }
    EXPECT_LT(step, smooth) << c.mode;
    h.SetControl("Gate", 0.0f);
    const harness::Rendered released = h.Render(44100, 64);
    EXPECT_EQ(Peak(released.Audio(0), 30000, 44100) > 0.3, c.soundsAfterRelease) << c.mode;
  }
}

TEST_F(SampleOsc, GatesRetriggerOnlyFromZeroOrBelowAndEmptyRegionsAreSilent) {
  const std::string path = WriteSine("gate.wav", kWavFloat, 1, 44100, 500.0, 4410);
  auto* node = new VOscSample();
  harness::ModuleHarness h(node);
  ASSERT_TRUE(node->LoadFromFile(path.c_str()));
  h.SetControl("Gate", 0.2f);
  EXPECT_GT(Peak(h.Render(2048, 64).Audio(0), 0, 2048), 0.1);
  h.Render(8192, 64);  // the 0.1 s file has run out
  h.SetControl("Gate", 0.8f);
  EXPECT_EQ(Peak(h.Render(512, 64).Audio(0), 0, 512), 0.0) << "0.2 to 0.8 is no new gate";
  h.SetControl("Gate", 0.0f);
  h.Render(64, 64);
  h.SetControl("Gate", 0.01f);
  EXPECT_GT(Peak(h.Render(512, 64).Audio(0), 0, 512), 0.1) << "0 to 0.01 is";

  for (int32_t mode = 0; mode < VOscSample::kModeCount; ++mode) {
    auto* empty = new VOscSample();
    harness::ModuleHarness e(empty);
    ASSERT_TRUE(empty->LoadFromFile(path.c_str()));
    e.SetControl("LMode", static_cast<float>(mode));
    e.SetControl("SmpStart", 0.6f);
    e.SetControl("SmpEnd", 0.4f);
    e.SetControl("Gate", 1.0f);
    EXPECT_EQ(Peak(e.Render(4096, 64).Audio(0), 0, 4096), 0.0) << mode;
  }
}

// Controls driven far outside their ranges (as a modulation edge can drive them) keep every
// read inside the sample: the address sanitizer stands guard, and the output stays finite.
TEST_F(SampleOsc, ControlsOutsideTheirRangesNeverReadOutsideTheSample) {
  const std::string path = WriteSine("range.wav", kWavFloat, 2, 44100, 500.0, 3000);
  const float wild[] = {-1e9f, -3.0f, 7.0f, 1e9f, NAN, INFINITY, -INFINITY};
  for (int32_t input :
       {VOscSample::kPitch, VOscSample::kPitchScale, VOscSample::kSmpStart, VOscSample::kSmpEnd,
        VOscSample::kLMode, VOscSample::kLStart, VOscSample::kLLength}) {
    for (float value : wild) {
      auto* node = new VOscSample();
      harness::ModuleHarness h(node);
      ASSERT_TRUE(node->LoadFromFile(path.c_str()));
      h.SetControl("LMode", 1.0f);
      h.SetControl("Gate", 1.0f);
      h.SetAllVoicesControl(input, value);
      const harness::Rendered out = h.Render(4096, 64);
      EXPECT_EQ(harness::FirstNonFinite(out), "") << input << " " << value;
      EXPECT_LE(Peak(out.Audio(0), 0, 4096), 0.5) << input << " " << value;
    }
  }
}

TEST_F(SampleOsc, FilesThatCannotBeReadAnswerFalseLogAndLeaveTheNodeSilent) {
  const std::string good = WriteSine("good.wav", kWavFloat, 1, 44100, 500.0, 4410);
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 100u);
  // A header whose data chunk claims far more than the file holds.
  std::string lying = bytes.substr(0, 200);
  const std::string cutHeader = bytes.substr(0, 30);
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"missing", m_dir + "/missing.wav"},
      {"empty", WriteBytes("empty.wav", "")},
      {"header cut short", WriteBytes("cut.wav", cutHeader)},
      {"not a sound", WriteBytes("text.aiff", "this is not a sound file at all, just words")},
      {"a folder", m_dir},
  };
  for (const Case& c : cases) {
    auto* node = new VOscSample();
    harness::ModuleHarness h(node);
    ASSERT_TRUE(node->LoadFromFile(good.c_str()));
    VFoundation::VLogCapture log;
    EXPECT_FALSE(node->LoadSound(c.path.c_str())) << c.what;
    EXPECT_NE(log.Text().find("cannot read"), std::string::npos) << c.what;
    EXPECT_EQ(node->GetBuffer(), nullptr) << c.what;
    EXPECT_STREQ(node->GetFileName().CString(), c.path.c_str()) << c.what;
    h.SetControl("Gate", 1.0f);
    EXPECT_EQ(Peak(h.Render(2048, 64).Audio(0), 0, 2048), 0.0) << c.what;
  }
  // A data chunk that claims more frames than follow: whatever is read plays, nothing more.
  auto* node = new VOscSample();
  harness::ModuleHarness h(node);
  node->LoadSound(WriteBytes("lying.wav", lying).c_str());
  if (node->GetBuffer() != nullptr) {
    EXPECT_LE(node->GetBuffer()->GetFrames(), 200u);
  }
  h.SetControl("Gate", 1.0f);
  EXPECT_EQ(harness::FirstNonFinite(h.Render(4096, 64)), "");
}

TEST_F(SampleOsc, LoadsOnlySoundFileNames) {
  const std::string wav = WriteSine("a.WAV", kWavFloat, 1, 44100, 500.0, 100);
  const std::string aif = WriteSine("b.aif", kAiff16, 1, 44100, 500.0, 100);
  const std::string aiff = WriteSine("c.AiFf", kAiff16, 1, 44100, 500.0, 100);
  const std::string mp3 = WriteSine("d.mp3", kWavFloat, 1, 44100, 500.0, 100);
  struct Case {
    std::string path;
    bool loads;
  };
  const Case cases[] = {
      {wav, true}, {aif, true}, {aiff, true}, {mp3, false}, {m_dir + "/noextension", false},
      {"", false}};
  for (const Case& c : cases) {
    auto* node = new VOscSample();
    EXPECT_EQ(node->LoadFromFile(c.path.c_str()), c.loads) << c.path;
    EXPECT_EQ(node->GetBuffer() != nullptr, c.loads) << c.path;
    // A refused name changes nothing.
    EXPECT_STREQ(node->GetFileName().CString(), c.loads ? c.path.c_str() : "") << c.path;
    node->Release();
  }
}

TEST_F(SampleOsc, CopiesAndMachineFilesLoadTheSoundAgain) {
  const std::string path = WriteSine("keep.wav", kWavFloat, 1, 44100, 500.0, 4410);
  auto* node = new VOscSample();
  harness::ModuleHarness h(node);
  ASSERT_TRUE(node->LoadFromFile(path.c_str()));

  auto* copy = static_cast<VOscSample*>(node->Copy());
  EXPECT_STREQ(copy->GetFileName().CString(), path.c_str());
  ASSERT_NE(copy->GetBuffer(), nullptr);
  EXPECT_NE(copy->GetBuffer(), node->GetBuffer());
  copy->Release();

  const std::string xml = harness::WriteXML(node);
  EXPECT_NE(xml.find("filename=\"" + path + "\""), std::string::npos) << xml;
  auto* read = new VOscSample();
  harness::ModuleHarness r(read);
  ASSERT_TRUE(harness::ReadXML(xml, read));
  ASSERT_NE(read->GetBuffer(), nullptr);
  r.SetControl("Gate", 1.0f);
  EXPECT_GT(Peak(r.Render(1024, 64).Audio(0), 0, 1024), 0.1);
}

// While another thread holds the node's lock (a load swapping the sound), rendering returns
// at once with silence and takes the gate up once the lock is free.
TEST_F(SampleOsc, RenderingNeverWaitsForALoad) {
  const std::string path = WriteSine("busy.wav", kWavFloat, 1, 44100, 500.0, 44100);
  auto* node = new VOscSample();
  harness::ModuleHarness h(node);
  ASSERT_TRUE(node->LoadFromFile(path.c_str()));
  h.SetControl("Gate", 1.0f);
  std::atomic<int> stage{0};
  std::thread loader([&] {
    node->GetLock().Enter();
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    node->GetLock().Leave();
  });
  while (stage.load() != 1) std::this_thread::yield();
  const harness::Rendered busy = h.Render(512, 64);
  stage = 2;
  loader.join();
  EXPECT_EQ(Peak(busy.Audio(0), 0, 512), 0.0);
  EXPECT_GT(Peak(h.Render(512, 64).Audio(0), 0, 512), 0.1);
}

}  // namespace
}  // namespace VDSP
