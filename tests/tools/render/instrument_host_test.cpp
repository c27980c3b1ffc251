// The built Velmorin.so as a host sees it: identity and dispatcher answers, pitch at every
// sample rate and host block size, parameter automation and the MIDI map.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "plugin/vst/aeffect.h"
#include "tools/render/render.h"
#include "tools/vsthost/vst_host.h"

namespace {

// The plug-in writes its preference files under the special folders: a sandbox for them,
// in place before the first test runs.
const bool kSandboxed = [] {
  const std::string root = ::testing::TempDir() + "velmorin_host_root";
  std::filesystem::create_directories(root);
  return setenv("TEVRAND_ROOT", root.c_str(), 1) == 0;
}();

using render::TimedEvent;

constexpr int32_t kParameterCount = 43;  // the default machine's C-In nodes
// Host parameters of the default machine, by their indices (its C-In display order).
enum Parameter : int32_t {
  kMode = 0,      // "Osc1 Wave"
  kAmp = 7,       // "Osc1 Level"
  kCutoff = 10,   // "Cutoff"
  kAttack = 20,   // "Attack"
  kRelease = 23,  // "Release"
  kLevel = 41,    // "Level", controller 7 in the shipped MIDI map
};
constexpr float kSineMode = 4.0f / 7.0f;  // item 4 of the oscillator's 8 modes

std::unique_ptr<vsthost::VstHost> LoadPlugin(float rate = 44100.0f, int32_t block = 512) {
  std::string error;
  std::unique_ptr<vsthost::VstHost> host = vsthost::VstHost::Load(VELMORIN_PLUGIN, &error);
  EXPECT_TRUE(host) << error;
  if (host) host->Start(rate, block);
  return host;
}

// A held note: on at frame 0, off after `seconds`.
std::vector<TimedEvent> HeldNote(uint8_t key, double rate, double seconds) {
  return {{0, 0x90, key, 100}, {static_cast<int64_t>(seconds * rate), 0x80, key, 0}};
}

std::vector<float> Render(vsthost::VstHost& host, const std::vector<TimedEvent>& events,
                          double rate, std::vector<int32_t> blocks, double tail = 0.2) {
  render::Options options;
  options.sampleRate = rate;
  options.blockSize = blocks.front();
  options.blockPattern = std::move(blocks);
  options.tailSeconds = tail;
  return render::RenderEvents(host, events, options).left;
}

// Frequency from the rising zero crossings (interpolated) between two frames.
double MeasureFrequency(const std::vector<float>& x, double rate, size_t from, size_t to) {
  double first = -1.0;
  double last = -1.0;
  int crossings = 0;
  for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size()); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) {
        first = at;
      } else {
        ++crossings;
      }
      last = at;
    }
  }
  return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

double Rms(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to && i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The amplitude of the component at `frequency` between two frames: one bin of a
// Hann-windowed transform, so that far partials leak almost nothing into it.
double ToneLevel(const std::vector<float>& x, double rate, double frequency, size_t from,
                 size_t to) {
  std::complex<double> sum = 0.0;
  double weights = 0.0;
  const double span = static_cast<double>(to - from);
  for (size_t n = from; n < to && n < x.size(); ++n) {
    const double at = static_cast<double>(n - from);
    const double weight = 0.5 - 0.5 * std::cos(2.0 * M_PI * at / span);
    sum += weight * x[n] * std::polar(1.0, -2.0 * M_PI * frequency * static_cast<double>(n) / rate);
    weights += weight;
  }
  return 2.0 * std::abs(sum) / weights;
}

bool AllNormal(const std::vector<float>& x) {
  return std::all_of(x.begin(), x.end(), [](float v) {
    return std::isfinite(v) && std::fpclassify(v) != FP_SUBNORMAL;
  });
}

TEST(InstrumentHost, IdentityAndDispatcherAnswers) {
  std::unique_ptr<vsthost::VstHost> host = LoadPlugin();
  ASSERT_TRUE(host);
  const vst::AEffect* effect = host->Effect();
  EXPECT_EQ(effect->magic, vst::FourCharCode('V', 's', 't', 'P'));
  EXPECT_EQ(effect->uniqueID, 0x4C756655);  // "UfuL"
  EXPECT_EQ(effect->numInputs, 0);
  EXPECT_EQ(effect->numOutputs, 2);
  EXPECT_EQ(effect->numParams, kParameterCount);
  // The plug-in file gives every instrument its editor.
  EXPECT_EQ(effect->flags, vst::kEffFlagsProgramChunks | vst::kEffFlagsIsSynth |
                               vst::kEffFlagsCanReplacing | vst::kEffFlagsHasEditor);
  EXPECT_EQ(host->DispatchString(vst::effGetVendorString), "Tevrand");
  EXPECT_EQ(host->DispatchString(vst::effGetEffectName), "Velmorin");
  EXPECT_EQ(host->DispatchString(vst::effGetProductString), "Velmorin");
  EXPECT_EQ(host->DispatchString(vst::effGetProgramName), "Velmorin");
  EXPECT_EQ(host->Dispatch(vst::effGetVendorVersion), 0x1000001);
  EXPECT_EQ(host->Dispatch(vst::effGetVstVersion), 2400);
  EXPECT_EQ(host->Dispatch(vst::effGetPlugCategory), vst::kPlugCategSynth);
  EXPECT_EQ(host->Dispatch(vst::effGetNumProgramCategories), 0);
  struct CanDo {
    const char* text;
    int32_t answer;
  };
  for (const CanDo& c : {CanDo{"receiveVstEvents", 1}, CanDo{"receiveVstMidiEvent", 1},
                         CanDo{"receiveVstTimeInfo", 1}, CanDo{"plugAsChannelInsert", 1},
                         CanDo{"plugAsSend", 1}, CanDo{"2in2out", 1}, CanDo{"receiveVstEvent", -1},
                         CanDo{"2In2Out", -1}, CanDo{"sendVstEvents", -1}}) {
    EXPECT_EQ(host->CanDo(c.text), c.answer) << c.text;
  }
  vst::VstPinProperties pin{};
  EXPECT_EQ(host->Dispatch(vst::effGetOutputProperties, 1, 0, &pin), 1);
  EXPECT_STREQ(pin.label, "Out2");
  EXPECT_EQ(pin.flags, vst::kVstPinIsActive | vst::kVstPinIsStereo);
  EXPECT_EQ(host->Dispatch(vst::effGetOutputProperties, 2, 0, &pin), 0);

  // Names, units in the display texts, empty labels.
  const std::pair<Parameter, const char*> names[] = {{kMode, "Osc1 Wave"},  {kAmp, "Osc1 Level"},
                                                     {kCutoff, "Cutoff"},   {kAttack, "Attack"},
                                                     {kRelease, "Release"}, {kLevel, "Level"}};
  for (const auto& [index, name] : names) {
    EXPECT_EQ(host->DispatchString(vst::effGetParamName, index), name);
  }
  for (int32_t i = 0; i < kParameterCount; ++i) {
    EXPECT_FALSE(host->DispatchString(vst::effGetParamName, i).empty()) << i;
    EXPECT_EQ(host->DispatchString(vst::effGetParamLabel, i), "");
    EXPECT_FALSE(host->DispatchString(vst::effGetParamDisplay, i).empty()) << i;
  }
  EXPECT_EQ(host->DispatchString(vst::effGetParamDisplay, kMode), "Saw");
  EXPECT_EQ(host->DispatchString(vst::effGetParamDisplay, kAttack), "1.00 ms");
  EXPECT_NE(host->DispatchString(vst::effGetParamDisplay, kCutoff).find(" st"), std::string::npos);
  EXPECT_EQ(host->DispatchString(vst::effGetParamName, kParameterCount), "");
}

TEST(InstrumentHost, NotesSoundAtTheirPitch) {
  struct Case {
    uint8_t key;
    double hertz;
  };
  for (const Case& c : {Case{69, 440.0}, Case{60, 261.63}, Case{81, 880.0}}) {
    std::unique_ptr<vsthost::VstHost> host = LoadPlugin();
    ASSERT_TRUE(host);
    host->SetParameter(kMode, kSineMode);
    const std::vector<float> out = Render(*host, HeldNote(c.key, 44100.0, 1.0), 44100.0, {512});
    EXPECT_NEAR(MeasureFrequency(out, 44100.0, 4410, 44100), c.hertz, c.hertz * 0.001)
        << int(c.key);
  }
}

// Every rate and host block size: clean output, in tune, and (at one rate) the same sound
// whatever the blocks: the same length, onset and level in every 10 ms window. (Oscillators
// start each voice at a random phase, so samples are compared through their levels.)
TEST(InstrumentHost, RatesAndBlockSizesStayCleanInTuneAndIdentical) {
  std::mt19937 random(7);
  std::vector<int32_t> randomBlocks;
  for (int i = 0; i < 64; ++i) randomBlocks.push_back(1 + static_cast<int32_t>(random() % 700));
  // The first render warms the voice up (the velocity smoothing starts from its rest value);
  // the second is the reference.
  const std::vector<std::vector<int32_t>> blocks = {{512}, {512},  {1},         {17},
                                                    {64},  {8192}, randomBlocks};
  for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    std::unique_ptr<vsthost::VstHost> host = LoadPlugin(static_cast<float>(rate), 8192);
    ASSERT_TRUE(host);
    host->SetParameter(kMode, kSineMode);
    std::vector<float> reference;
    for (const std::vector<int32_t>& pattern : blocks) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, first block " << pattern.front());
      host->Suspend();
      host->Resume();
      const double seconds = 0.3;
      const std::vector<float> out = Render(*host, HeldNote(69, rate, seconds), rate, pattern, 0.1);
      EXPECT_TRUE(AllNormal(out));
      EXPECT_NEAR(MeasureFrequency(out, rate, static_cast<size_t>(0.05 * rate),
                                   static_cast<size_t>(seconds * rate)),
                  440.0, 0.5);
      if (&pattern == &blocks[0]) continue;
      if (reference.empty()) {
        reference = out;
        continue;
      }
      ASSERT_EQ(out.size(), reference.size());
      // The held part of the note, window by window (the onset and the release depend on
      // where the random phase puts the first and last cycles), and a silent tail.
      const auto window = static_cast<size_t>(rate / 100.0);
      const auto release = static_cast<size_t>(seconds * rate);
      EXPECT_LT(Rms(out, out.size() - window, out.size()), 1e-4);
      for (size_t from = 2 * window; from + window <= release; from += window) {
        const double expected = Rms(reference, from, from + window);
        EXPECT_NEAR(Rms(out, from, from + window), expected, 0.03 * expected + 1e-4)
            << "window at " << from;
      }
    }
  }
}

// A host that sets rate and block size in one request gets the engine at that rate.
TEST(InstrumentHost, BlockSizeAndSampleRateInOneRequestReachTheEngine) {
  std::unique_ptr<vsthost::VstHost> host = LoadPlugin(44100.0f, 512);
  ASSERT_TRUE(host);
  host->Suspend();
  host->Dispatch(vst::effSetBlockSizeAndSampleRate, 0, 256, nullptr, 96000.0f);
  host->SetSampleRate(96000.0f);  // the host's own transport record
  host->Resume();
  host->SetParameter(kMode, kSineMode);
  const std::vector<float> out = Render(*host, HeldNote(69, 96000.0, 0.5), 96000.0, {256});
  EXPECT_NEAR(MeasureFrequency(out, 96000.0, 4800, 48000), 440.0, 0.5);
}

TEST(InstrumentHost, AutomationChangesTheSoundAndReadsBack) {
  std::unique_ptr<vsthost::VstHost> host = LoadPlugin();
  ASSERT_TRUE(host);
  host->SetParameter(kMode, kSineMode);
  EXPECT_NEAR(host->GetParameter(kMode), kSineMode, 1e-6);
  // Values outside 0..1 are taken as the nearest end.
  host->SetParameter(kAmp, 1.5f);
  EXPECT_EQ(host->GetParameter(kAmp), 1.0f);
  const std::vector<TimedEvent> note = HeldNote(69, 44100.0, 1.0);
  const std::vector<float> loud = Render(*host, note, 44100.0, {512});
  host->SetParameter(kAmp, 0.25f);
  EXPECT_NEAR(host->GetParameter(kAmp), 0.25f, 1e-6);
  const std::vector<float> quiet = Render(*host, note, 44100.0, {512});
  const double ratio = Rms(quiet, 4410, 40000) / Rms(loud, 4410, 40000);
  EXPECT_LT(ratio, 0.5);
  EXPECT_GT(ratio, 0.01);
  host->SetParameter(kAmp, -3.0f);
  EXPECT_EQ(host->GetParameter(kAmp), 0.0f);
  EXPECT_LT(Rms(Render(*host, note, 44100.0, {512}), 4410, 40000), 1e-6);
}

// The laid-out Settings/midimap.xml maps controller 7 to "Level".
TEST(InstrumentHost, MidiMapControllerSetsItsParameter) {
  std::unique_ptr<vsthost::VstHost> host = LoadPlugin();
  ASSERT_TRUE(host);
  struct Case {
    uint8_t channel;
    uint8_t value;
    float parameter;
  };
  for (const Case& c :
       {Case{0, 127, 1.0f}, Case{5, 64, 63.0f / 126.0f}, Case{15, 1, 0.0f}, Case{0, 0, 0.0f}}) {
    const TimedEvent controller{0, static_cast<uint8_t>(0xB0 | c.channel), 7, c.value};
    Render(*host, {controller}, 44100.0, {64}, 0.0);
    EXPECT_NEAR(host->GetParameter(kLevel), c.parameter, 1e-6) << int(c.value);
  }
  // An unmapped controller changes nothing.
  const float attack = host->GetParameter(kAttack);
  Render(*host, {{0, 0xB0, 20, 100}}, 44100.0, {64}, 0.0);
  EXPECT_EQ(host->GetParameter(kAttack), attack);
}

// A preset restored as a session is: its chunk sets the voices, so a chord sounds in full,
// and the host reads the preset's values back. Whether the chord sounds in full is read from
// notes a single voice does not play: the loudness of one voice depends too much on its
// oscillators' random phases to tell one voice from six by loudness alone.
TEST(InstrumentHost, PresetFileRestoredThroughTheChunk) {
  const std::string presets =
      (std::filesystem::path(VELMORIN_PLUGIN).parent_path() / "Velmorin" / "Presets").string();
  // The level of the chord's notes 55 and 64, whose fundamentals are no partial of the note
  // a single voice keeps (48, the first, or 72, the last).
  auto chordLevel = [](vsthost::VstHost& host) {
    std::vector<TimedEvent> chord;
    for (const uint8_t key : {48, 55, 60, 64, 67, 72}) chord.push_back({0, 0x90, key, 100});
    const std::vector<float> out = Render(host, chord, 44100.0, {512}, 1.0);
    double level = 0.0;
    for (const int key : {55, 64}) {
      level += ToneLevel(out, 44100.0, 440.0 * std::pow(2.0, (key - 69) / 12.0), 22050, 44100);
    }
    return level;
  };
  // The same pad with one voice, written beside the test.
  const std::string pad = presets + "/01 Poly Saw Pad.preset";
  std::ifstream in(pad, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string eight = "name=\"VoiceCount\" val=\"8\"";
  ASSERT_NE(text.find(eight), std::string::npos);
  text.replace(text.find(eight), eight.size(), "name=\"VoiceCount\" val=\"1\"");
  const std::string single = ::testing::TempDir() + "single_voice_pad.preset";
  std::ofstream(single, std::ios::binary) << text;

  std::string error;
  std::unique_ptr<vsthost::VstHost> mono = vsthost::VstHost::Load(VELMORIN_PLUGIN, &error);
  ASSERT_TRUE(mono) << error;
  mono->Dispatch(vst::effOpen);
  ASSERT_TRUE(render::ApplyPresetFile(*mono, single, &error)) << error;
  mono->Start(44100.0f, 512);
  std::unique_ptr<vsthost::VstHost> poly = vsthost::VstHost::Load(VELMORIN_PLUGIN, &error);
  ASSERT_TRUE(poly) << error;
  poly->Dispatch(vst::effOpen);
  ASSERT_TRUE(render::ApplyPresetFile(*poly, pad, &error)) << error;
  poly->Start(44100.0f, 512);
  EXPECT_EQ(poly->DispatchString(vst::effGetParamDisplay, kAttack), "450 ms");
  EXPECT_EQ(poly->DispatchString(vst::effGetParamDisplay, kRelease), "1.40 s");
  void* data = nullptr;
  const auto size = poly->Dispatch(vst::effGetChunk, 1, 0, &data);
  ASSERT_GT(size, 0);
  const std::string chunk(static_cast<const char*>(data), static_cast<size_t>(size));
  EXPECT_NE(chunk.find("<SynthParamTuple name=\"VoiceCount\" val=\"8\" />"), std::string::npos);
  const double polyLevel = chordLevel(*poly);
  const double monoLevel = chordLevel(*mono);
  EXPECT_GT(polyLevel, 100.0 * monoLevel) << "poly " << polyLevel << ", one voice " << monoLevel;

  EXPECT_FALSE(render::ApplyPresetFile(*poly, presets + "/none.preset", &error));
  EXPECT_NE(error.find("none.preset"), std::string::npos);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own count; its allocator does not answer mallinfo2.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes the process has allocated and not freed.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Opens and closes an instance as a host does when the user adds and removes the plug-in.
void OpenAndClose(int32_t rounds) {
  for (int32_t i = 0; i < rounds; ++i) {
    std::string error;
    std::unique_ptr<vsthost::VstHost> host = vsthost::VstHost::Load(VELMORIN_PLUGIN, &error);
    ASSERT_TRUE(host) << error;
    host->Start(44100.0f, 512);
    host->Close();
  }
}

// An instance opened and closed leaves nothing behind: what stays after the first rounds
// (libraries started, pools filled) stays the same over a thousand rounds.
TEST(InstrumentHost, OpenAndCloseRoundsLeaveTheHeapAsItWas) {
  OpenAndClose(10);
  const size_t afterTen = HeapInUse();
  OpenAndClose(990);
  const size_t afterThousand = HeapInUse();
  EXPECT_LE(afterThousand, afterTen + 4096)
      << "grew by " << (afterThousand - afterTen) << " bytes from 10 to 1000 rounds";
}

}  // namespace
