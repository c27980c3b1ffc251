// The shipped default machine, played through the instrument as a host plays it: every host
// parameter has a name and shows its value with a unit; sweeping "Cutoff" brightens a held
// saw chord step by step; "Reso" near its top makes the filter ring at the cutoff; the
// shipped MIDI map's controllers move the parameters they name; every factory preset names
// only what the machine has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dsp/harness/allocation_counter.h"
#include "dsp/machine/adaptor.h"
#include "dsp/machine/graph_root.h"
#include "foundation/core/types.h"
#include "platform/random.h"
#include "plugin/instrument_fixture.h"
#include "plugin/synth_preset.h"
#include "plugin/velmorin.h"

namespace VPlugin {
namespace {

namespace fs = std::filesystem;

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 512;

class DefaultMachine : public plugintest::InstrumentFixture {
 protected:
  // The machine with its own sound (no preset loaded), started at 44.1 kHz.
  void Start() {
    LayOutData();
    RemovePresets();
    StartInstance();
  }

  // Another instance of the laid-out plug-in.
  void StartInstance() {
    m_synth = std::make_unique<Velmorin>(&plugintest::VersionHost);
    ASSERT_GT(m_synth->getAeffect()->numParams, 0);
    m_synth->setSampleRate(kRate);
    m_synth->setBlockSize(kBlock);
    m_synth->SetVoiceCount(8);
    m_synth->resume();
  }

  int32_t Find(const char* name) {
    const int32_t index = m_synth->FindParameter(name);
    EXPECT_GE(index, 0) << name;
    return index;
  }

  // Sets a parameter from a text read by its converter, as a host's typed value.
  void Set(const char* name, const char* text) {
    VDSP::VDSPParameterInfo info;
    info.index = Find(name);
    if (info.index < 0) return;
    VFoundation::VSPrintf(info.text, sizeof info.text, "%s", text);
    m_synth->GetEngine().ParseParameterText(&info);
    m_synth->setParameter(info.index, info.value);
  }

  std::string Display(int32_t index) {
    char text[65] = {};
    m_synth->getParameterDisplay(index, text);
    return text;
  }

  void Note(uint8_t status, uint8_t key) { m_synth->AddMidiEvent(0, status, key, 100); }

  // Renders the seconds; the left channel.
  std::vector<float> Render(double seconds) {
    std::vector<float> all;
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    for (long n = std::lround(seconds * kRate / kBlock); n > 0; --n) {
      m_synth->processReplacing(nullptr, outputs, kBlock);
      all.insert(all.end(), left.begin(), left.end());
    }
    return all;
  }

  // Half a second of a note, then half a second of its release; the left channel.
  std::vector<float> PlayNote() {
    Note(0x90, 64);
    std::vector<float> heard = Render(0.5);
    Note(0x80, 64);
    const std::vector<float> release = Render(0.5);
    heard.insert(heard.end(), release.begin(), release.end());
    return heard;
  }

  std::unique_ptr<Velmorin> m_synth;
};

// The share of the signal's power that its first difference keeps: the power-weighted mean
// of 4 sin^2(pi f / rate) over the spectrum, which grows with every partial a brighter sound
// adds or raises.
double Brightness(const std::vector<float>& x) {
  double power = 0.0;
  double slope = 0.0;
  for (size_t i = 1; i < x.size(); ++i) {
    power += static_cast<double>(x[i]) * x[i];
    const double d = static_cast<double>(x[i]) - x[i - 1];
    slope += d * d;
  }
  return power > 0.0 ? slope / power : 0.0;
}

double Rms(const std::vector<float>& x) {
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// Sign changes per second.
double CrossingRate(const std::vector<float>& x) {
  int32_t crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) crossings += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
  return crossings * static_cast<double>(kRate) / static_cast<double>(x.size());
}

// Seeds taken from a fixed sequence while alive, so that two instances render alike.
class RepeatableSeeds {
 public:
  RepeatableSeeds() { platform::rng::RestartSeeds(1); }
  ~RepeatableSeeds() { platform::rng::UseClockSeeds(); }
  RepeatableSeeds(const RepeatableSeeds&) = delete;
  RepeatableSeeds& operator=(const RepeatableSeeds&) = delete;
};

// What comes before a note played after a rest, and how long the rest lasts.
struct RestCase {
  const char* name;
  bool noteBefore;  // a note and its release before the silence
  double silence;   // seconds after the rest starts, whole blocks
};
constexpr RestCase kRestCases[] = {
    {"silence alone", false, 10.0},
    {"a note, then silence", true, 10.0},
    {"a short rest", true, 0.1},
};

// An instance left alone rests once every sound has decayed: its blocks then write exact
// zeros without running the machine. A note played after the rest sounds, sample for sample,
// as the same note played at once in a fresh instance, whatever came before the silence and
// however long it lasted.
TEST_F(DefaultMachine, ANoteAfterARestSoundsAsInAFreshInstance) {
  LayOutData();
  RemovePresets();
  const auto resting = [this] { return m_synth->GetEngine().GetRoot()->IsResting(); };
  // The note at the song's start, as a host that stands at the start places it: the
  // song-clock sources do not depend on how long the instance stood idle.
  const auto play = [this] {
    m_synth->GetEngine().SetSongPosition(0.0);
    return PlayNote();
  };
  std::vector<float> fresh;
  {
    const RepeatableSeeds seeds;
    StartInstance();
    fresh = play();
  }
  ASSERT_GT(Rms(fresh), 0.01);

  for (const RestCase& c : kRestCases) {
    SCOPED_TRACE(c.name);
    const RepeatableSeeds seeds;
    StartInstance();
    if (c.noteBefore) play();
    // Blocks until the rest starts (and the machine restarts), counting allocations.
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    const int64_t before = VDSP::harness::AllocationCount();
    for (int32_t blocks = 0; !resting() && blocks < 60 * kRate / kBlock; ++blocks) {
      m_synth->processReplacing(nullptr, outputs, kBlock);
    }
    EXPECT_EQ(VDSP::harness::AllocationCount() - before, 0);
    ASSERT_TRUE(resting()) << "still awake after a minute of silence";
    const std::vector<float> rest = Render(c.silence);
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](float x) { return x == 0.0f; }));
    const std::vector<float> heard = play();
    EXPECT_FALSE(resting());
    ASSERT_EQ(heard.size(), fresh.size());
    size_t first = heard.size();
    for (size_t i = 0; i < heard.size() && first == heard.size(); ++i) {
      if (heard[i] != fresh[i]) first = i;
    }
    EXPECT_EQ(first, heard.size()) << "first differing sample";
  }
}

// With the transport playing an instance rests in its own way once every sound has decayed:
// its blocks then write exact zeros without rendering the machine's audio, while what has no
// audio runs on. A note played after the rest sounds as the same note played after
// the same silence in an instance that never rests, whatever came before the silence and
// however long it lasted: the LFO goes on through the rest as if every block had rendered.
TEST_F(DefaultMachine, WithTheTransportPlayingANoteAfterARestSoundsAsInAnInstanceThatNeverRests) {
  LayOutData();
  RemovePresets();
  const auto resting = [this] { return m_synth->GetEngine().GetRoot()->IsResting(); };
  const auto play = [this] { return PlayNote(); };
  for (const RestCase& c : kRestCases) {
    SCOPED_TRACE(c.name);
    std::vector<float> renders[2];
    int32_t blocks = 0;  // until the rest starts
    for (const bool rest : {true, false}) {
      const RepeatableSeeds seeds;
      StartInstance();
      m_synth->GetEngine().GetRoot()->SetRestAllowed(rest);
      m_synth->GetEngine().SetTransportValue(1.0f);
      if (c.noteBefore) play();
      // Blocks until the rest starts, counting allocations; the same blocks without resting.
      std::vector<float> left(kBlock), right(kBlock);
      float* outputs[] = {left.data(), right.data()};
      const int64_t before = VDSP::harness::AllocationCount();
      if (rest) {
        for (; !resting() && blocks < 60 * kRate / kBlock; ++blocks) {
          m_synth->processReplacing(nullptr, outputs, kBlock);
        }
        ASSERT_TRUE(resting()) << "still awake after a minute of silence";
      } else {
        for (int32_t n = 0; n < blocks; ++n) m_synth->processReplacing(nullptr, outputs, kBlock);
      }
      EXPECT_EQ(VDSP::harness::AllocationCount() - before, 0);
      const std::vector<float> silence = Render(c.silence);
      EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](float x) { return x == 0.0f; }));
      renders[rest ? 1 : 0] = play();
      EXPECT_FALSE(resting());
    }
    ASSERT_GT(Rms(renders[0]), 0.01);
    ASSERT_EQ(renders[1].size(), renders[0].size());
    // The audio that stood through the rest (the free-running oscillators of voice 0 and the
    // filter they feed, the noise, the chorus's sweep) goes on from where it stood rather than
    // from where rendering would have taken it: the note sounds alike, its samples differ.
    EXPECT_NEAR(20.0 * std::log10(Rms(renders[1]) / Rms(renders[0])), 0.0, 0.5);
    EXPECT_NEAR(Brightness(renders[1]), Brightness(renders[0]), 0.1 * Brightness(renders[0]));
  }
}

// The modulated sound does not depend on whether the targets' ports were ever built: an
// instance whose targets were all asked for as ports before anything moved (every move then
// goes through a port) or only halfway through (the ports then start from the values the
// slots held) renders, bit for bit, as one that never built them; for slots fed by different
// depth and scale sources, targets moved, the parameter moved under them and voice counts.
TEST_F(DefaultMachine, ModulationRendersAlikeWhetherOrNotTargetPortsAreBuilt) {
  LayOutData();
  RemovePresets();
  struct Slot {
    const char* parameter;
    int32_t slot;
    float target;  // normalised
    const char* depth;
    const char* scale;
  };
  struct Case {
    const char* what;
    int32_t voices;
    std::vector<Slot> slots;
    const char* moved;  // a parameter moved while the notes sound, or null
    float movedTo;
  };
  const Case cases[] = {
      {"velocity onto the cutoff", 8, {{"Cutoff", 0, 0.95f, "OnVel", "One"}}, nullptr, 0.0f},
      {"three slots of one parameter, scaled by other sources",
       4,
       {{"Cutoff", 1, 0.1f, "KeyTrk1", "OnVel"},
        {"Cutoff", 5, 0.8f, "Alt2", "One"},
        {"Cutoff", 7, 0.6f, "MRand1", "Press"}},
       "Cutoff",
       0.3f},
      {"slots of several parameters, the base moved past a target",
       16,
       {{"Reso", 2, 0.7f, "Drift", "One"},
        {"Osc2 Fine", 6, 1.0f, "Rand2", "OnVel"},
        {"Level", 0, 0.2f, "Voice1+", "One"},
        {"Flt Env", 3, 0.0f, "Phase1", "KeyTrk1"}},
       "Reso",
       0.9f},
      {"one voice, a target beyond the range's end",
       1,
       {{"Cutoff", 4, 1.5f, "OnVel", "One"}},
       "Cutoff",
       0.1f},
  };
  enum class Ports { kNever, kFirst, kHalfway };
  const auto render = [this](const Case& c, Ports ports) {
    const RepeatableSeeds seeds;
    StartInstance();
    m_synth->SetVoiceCount(c.voices);
    VDSP::VDSPAdaptor& engine = m_synth->GetEngine();
    const auto buildPorts = [&engine] {
      for (int32_t i = 0; i < engine.GetControlCount(); ++i) {
        for (int32_t k = 0; k < engine.GetModSlotCount(); ++k) {
          EXPECT_NE(engine.GetModTargetInput(i, k), nullptr);
        }
      }
    };
    if (ports == Ports::kFirst) buildPorts();
    // The machine's cutoff stands at its top, where moving it changes little: half open.
    m_synth->setParameter(Find("Cutoff"), 0.45f);
    for (const Slot& slot : c.slots) {
      int32_t depth = -1;
      int32_t scale = -1;
      EXPECT_TRUE(engine.FindModSource(slot.depth, &depth)) << slot.depth;
      EXPECT_TRUE(engine.FindModSource(slot.scale, &scale)) << slot.scale;
      engine.SetModAssignment(0, slot.slot, depth);
      engine.SetModAssignment(1, slot.slot, scale);
    }
    engine.ApplyModAssignments();
    for (const Slot& slot : c.slots) {
      engine.SetModTarget(Find(slot.parameter), slot.slot, slot.target);
      EXPECT_TRUE(engine.IsParameterModulated(Find(slot.parameter))) << slot.parameter;
    }
    const uint8_t keys[] = {48, 60, 67, 72};
    const uint8_t velocities[] = {30, 70, 100, 127};
    for (size_t n = 0; n < std::size(keys); ++n) {
      m_synth->AddMidiEvent(0, 0x90, keys[n], velocities[n]);
    }
    std::vector<float> heard = Render(0.25);
    if (ports == Ports::kHalfway) buildPorts();
    if (c.moved != nullptr) m_synth->setParameter(Find(c.moved), c.movedTo);
    const std::vector<float> moved = Render(0.25);
    heard.insert(heard.end(), moved.begin(), moved.end());
    return heard;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> values = render(c, Ports::kNever);
    ASSERT_GT(Rms(values), 0.001);
    const Case plain{"no slot", c.voices, {}, c.moved, c.movedTo};
    EXPECT_NE(values, render(plain, Ports::kNever)) << "the slots modulate nothing";
    for (const Ports ports : {Ports::kFirst, Ports::kHalfway}) {
      const std::vector<float> built = render(c, ports);
      ASSERT_EQ(built.size(), values.size());
      EXPECT_EQ(std::memcmp(built.data(), values.data(), values.size() * sizeof(float)), 0)
          << "ports built " << (ports == Ports::kFirst ? "first" : "halfway");
    }
  }
}

// A preset's largest voice count plays that many notes at once: each of 64 held notes has a
// voice of its own, and every voice renders.
TEST_F(DefaultMachine, SixtyFourNotesEachSoundOnAVoiceOfTheirOwn) {
  Start();
  SynthPreset many;
  many.version = 101;
  many.params = {{"VoiceCount", "64"}};
  std::string preset = WritePresetDocument(many, "Velmorin");
  ASSERT_EQ(m_synth->dispatcher(vst::effSetChunk, 1, static_cast<intptr_t>(preset.size()),
                                preset.data(), 0.0f),
            1);
  ASSERT_EQ(m_synth->GetEngine().GetVoices(), 64);
  for (uint8_t key = 30; key < 94; ++key) Note(0x90, key);
  const std::vector<float> sound = Render(0.25);
  EXPECT_GT(Rms(sound), 1e-3);
  const VDSP::VVoiceIndexPool& pool = m_synth->GetEngine().GetRoot()->GetMidiRoot()->GetPool();
  ASSERT_EQ(pool.GetNoteCount(), 64);
  std::set<int32_t> voices;
  for (int32_t i = 0; i < pool.GetNoteCount(); ++i) voices.insert(pool.GetNote(i).voice);
  EXPECT_EQ(voices.size(), 64u);
  EXPECT_EQ(voices.count(-1), 0u);  // no note waits for a voice
  const int32_t* active = nullptr;
  int32_t count = 0;
  bool idle = true;
  m_synth->GetEngine().GetRoot()->GetMidiRoot()->GetPool().BuildActiveList(active, count, idle);
  EXPECT_EQ(count, 64);
}

TEST_F(DefaultMachine, EveryParameterHasANameAndShowsItsValueWithAUnit) {
  Start();
  const int32_t n = m_synth->getAeffect()->numParams;
  EXPECT_GE(n, 30);
  std::set<std::string> names;
  for (int32_t i = 0; i < n; ++i) {
    char name[65] = {};
    m_synth->getParameterName(i, name);
    EXPECT_GT(std::strlen(name), 0u) << i;
    EXPECT_LE(std::strlen(name), 12u) << name;  // short, plain names
    EXPECT_TRUE(names.insert(name).second) << "two parameters named " << name;
    const std::string text = Display(i);
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_NE(text, "-") << name;
    // The text reads back to the same position.
    VDSP::VDSPParameterInfo info;
    info.index = i;
    VFoundation::VSPrintf(info.text, sizeof info.text, "%s", text.c_str());
    m_synth->GetEngine().ParseParameterText(&info);
    EXPECT_NEAR(info.value, m_synth->getParameter(i), 0.02f) << name << " " << text;
  }
  // The units of the parameters with one, through the converters of the inputs they set.
  struct Unit {
    const char* name;
    const char* unit;
  };
  for (const Unit& u :
       {Unit{"Cutoff", " st"},    Unit{"Osc2 Semi", " st"},  Unit{"Flt Env", " st"},
        Unit{"Vib Depth", " st"}, Unit{"Noise", " dB"},      Unit{"Sustain", " dB"},
        Unit{"Level", " dB"},     Unit{"Flt Drive", " dB"},  Unit{"Attack", "s"},
        Unit{"Release", "s"},     Unit{"Flt Dec", "s"},      Unit{"Glide", "s"},
        Unit{"LFO Rate", "Hz"},   Unit{"Chorus Rate", "Hz"}, Unit{"Delay Time", "note"},
        Unit{"Velocity", "%"},    Unit{"Reverb Size", "%"},  Unit{"Delay Mix", ":"},
        Unit{"Reverb Mix", ":"},  Unit{"Osc2 Level", " dB"}, Unit{"Chorus Mix", ":"}}) {
    const int32_t index = Find(u.name);
    if (index >= 0) {
      EXPECT_NE(Display(index).find(u.unit), std::string::npos) << u.name;
    }
  }
  EXPECT_EQ(Display(Find("Osc1 Wave")), "Saw");
}

// A held low saw chord through the low-pass, "Cutoff" from its lowest value (C1, below every
// fundamental) to its highest in eight steps: each step is brighter than the one before.
TEST_F(DefaultMachine, SweepingCutoffBrightensAHeldSawChordSteadily) {
  Start();
  Set("Osc1 Wave", "Saw");
  Set("Osc2 Level", "-oo dB");
  Set("Reso", "0");
  Set("Flt Env", "0 st");
  Set("Flt Key", "0");
  Set("Sustain", "0 dB");
  const int32_t cutoff = Find("Cutoff");
  ASSERT_GE(cutoff, 0);
  m_synth->setParameter(cutoff, 0.0f);
  for (uint8_t key : {36, 40, 43}) Note(0x90, key);
  Render(0.3);
  double previous = -1.0;
  for (int step = 0; step < 8; ++step) {
    m_synth->setParameter(cutoff, static_cast<float>(step) / 7.0f);
    Render(0.1);  // the new cutoff settles
    const std::vector<float> held = Render(0.3);
    const double brightness = Brightness(held);
    EXPECT_GT(Rms(held), 1e-4) << "step " << step;
    // The first step, still below most of the chord's fundamentals, brightens it by 8 to 18 %
    // (the figure varies from run to run: the voices seed their random numbers from the
    // clock); the later ones by 25 % or more.
    EXPECT_GT(brightness, previous * 1.05) << "step " << step << " at " << Display(cutoff);
    previous = brightness;
  }
}

// A very low square: each of its edges strikes the filter. With "Reso" at 0 the output
// follows the square (two sign changes a period); near its top the filter rings at the
// cutoff between the edges, about 2 x cutoff sign changes a second.
TEST_F(DefaultMachine, ResoNearItsTopMakesTheFilterRingAtTheCutoff) {
  Start();
  Set("Osc1 Wave", "Sqr");
  Set("Osc2 Level", "-oo dB");
  Set("Flt Env", "0 st");
  Set("Flt Key", "0");
  Set("Sustain", "0 dB");
  Set("Cutoff", "+24 st");  // 4 x middle C: 1046.5 Hz
  const double cutoffHz = 261.6256 * 4.0;
  auto crossings = [&](const char* reso) {
    Set("Reso", reso);
    Note(0x90, 24);  // C1, 32.7 Hz
    Render(0.3);
    const std::vector<float> held = Render(0.5);
    Note(0x80, 24);
    Render(1.0);
    return CrossingRate(held);
  };
  const double plain = crossings("0");
  const double ringing = crossings("1.1");
  EXPECT_LT(plain, 200.0);
  EXPECT_GT(ringing, 10.0 * plain);
  EXPECT_NEAR(ringing / 2.0, cutoffHz, 0.25 * cutoffHz);
}

// The shipped map: controller 1 the vibrato depth, 7 the level, 71 "Reso", 72 the amplifier's
// release, 73 its attack, 74 "Cutoff".
TEST_F(DefaultMachine, TheMidiMapsControllersMoveTheNamedParameters) {
  Start();
  struct Mapping {
    uint8_t controller;
    const char* name;
  };
  for (const Mapping& m : {Mapping{1, "Vib Depth"}, Mapping{7, "Level"}, Mapping{71, "Reso"},
                           Mapping{72, "Release"}, Mapping{73, "Attack"}, Mapping{74, "Cutoff"}}) {
    const int32_t index = Find(m.name);
    if (index < 0) continue;
    for (const uint8_t value : {127, 1, 64}) {
      const uint8_t bytes[] = {0xB0, m.controller, value};
      m_synth->HandleMidiEvent(bytes, 3, 0);
      EXPECT_NEAR(m_synth->getParameter(index), std::max(0.0f, (value - 1) / 126.0f), 1e-6f)
          << m.name << " " << int{value};
    }
  }
  // An unmapped controller moves none of them.
  const float cutoff = m_synth->getParameter(Find("Cutoff"));
  const uint8_t bytes[] = {0xB0, 75, 127};
  m_synth->HandleMidiEvent(bytes, 3, 0);
  EXPECT_FLOAT_EQ(m_synth->getParameter(Find("Cutoff")), cutoff);
}

// Every factory preset names only the counts, the modulation slots and the machine's
// parameters (a misspelt name would be dropped without a word when the preset loads), and
// the set has at least 16 presets with "00 Init" first.
TEST_F(DefaultMachine, FactoryPresetsNameOnlyWhatTheMachineHas) {
  LayOutData();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(Data() / "Presets")) {
    if (entry.path().extension() == ".preset") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 16u);
  EXPECT_EQ(files.front().filename(), "00 Init.preset");
  m_synth = std::make_unique<Velmorin>(&plugintest::VersionHost);
  std::set<std::string> known = {"VoiceCount", "UnisonCount"};
  for (int32_t j = 0; j < 8; ++j) {
    char entry[16];
    VFoundation::VSPrintf(entry, sizeof entry, "ModSource%02d", j);
    known.insert(entry);
    VFoundation::VSPrintf(entry, sizeof entry, "ModScale%02d", j);
    known.insert(entry);
  }
  for (int32_t i = 0; i < m_synth->getAeffect()->numParams; ++i) {
    char name[65] = {};
    m_synth->getParameterName(i, name);
    known.insert(name);
    for (int32_t k = 1; k <= 8; ++k) known.insert(std::string(name) + "Mod" + std::to_string(k));
  }
  std::set<std::string> presetNames;
  for (const fs::path& file : files) {
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(file.string(), &bytes)) << file;
    SynthPreset preset;
    ASSERT_TRUE(ReadPresetDocument(bytes.data(), bytes.size(), &preset)) << file;
    EXPECT_TRUE(presetNames.insert(preset.name).second) << preset.name;
    EXPECT_EQ(file.filename().string().substr(3), preset.name + ".preset");
    for (const SynthParamTuple& entry : preset.params) {
      EXPECT_TRUE(known.count(entry.name)) << file.filename() << ": " << entry.name;
    }
  }
}

}  // namespace
}  // namespace VPlugin
