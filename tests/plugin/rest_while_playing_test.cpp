// An instance rests while the host's transport runs when it has nothing to play, and a phrase
// after the rest sounds as it would have had the instance rendered every block: each factory
// preset plays a phrase, at least ten seconds of silence with the transport playing (on until
// the resting instance has rested for two) and a phrase again, once resting as an instance does
// by default and once always running, through processReplacing with the host's time info as a
// host hands it over. While nothing sounds the outputs are exact zeros, resting or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dsp/harness/allocation_counter.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/machine/adaptor.h"
#include "dsp/machine/graph_root.h"
#include "plugin/instrument_fixture.h"
#include "plugin/velmorin.h"

namespace VPlugin {
namespace {

namespace fs = std::filesystem;

constexpr double kRate = 44100.0;
constexpr int32_t kBlock = 512;

// The host's time info: 120 beats per minute in 4/4, playing or standing; the test moves it
// on after every block, as a host does.
vst::VstTimeInfo g_time{};

intptr_t TimedHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode == vst::audioMasterGetTime) return reinterpret_cast<intptr_t>(&g_time);
  return 0;
}

void StartTransport(bool playing) {
  g_time = vst::VstTimeInfo{};
  g_time.sampleRate = kRate;
  g_time.tempo = 120.0;
  g_time.timeSigNumerator = 4;
  g_time.timeSigDenominator = 4;
  g_time.flags = vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstTimeSigValid |
                 (playing ? vst::kVstTransportPlaying : 0);
}

std::vector<fs::path> Presets(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".preset") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Both channels, one after the other per block.
using Samples = std::vector<float>;

class RestWhilePlaying : public plugintest::InstrumentFixture {
 protected:
  void SetUp() override {
    InstrumentFixture::SetUp();
    LayOutData();
  }

  // A new instance at 44.1 kHz with the preset (none: the machine's own sound), resting or not,
  // and resting while the transport plays or not (unset: as an instance does by default).
  void Start(const fs::path& preset, bool rest, std::optional<bool> restWhilePlaying = {}) {
    m_synth = std::make_unique<Velmorin>(&TimedHost);
    m_synth->setSampleRate(static_cast<float>(kRate));
    m_synth->setBlockSize(kBlock);
    if (!preset.empty()) {
      std::ifstream in(preset, std::ios::binary);
      std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      ASSERT_NE(m_synth->setChunk(bytes.data(), static_cast<int32_t>(bytes.size()), true), 0)
          << preset;
    }
    m_synth->resume();
    m_synth->GetEngine().GetRoot()->SetRestAllowed(rest);
    if (restWhilePlaying) m_synth->GetEngine().GetRoot()->SetRestWhilePlaying(*restWhilePlaying);
  }

  bool Resting() { return m_synth->GetEngine().GetRoot()->IsResting(); }

  // Renders the seconds as a host does: processReplacing, then the time info moves on.
  void Render(double seconds, Samples* heard = nullptr) {
    std::vector<float>& left = m_left;
    std::vector<float>& right = m_right;
    float* outputs[] = {left.data(), right.data()};
    for (long n = std::lround(seconds * kRate / kBlock); n > 0; --n) {
      m_synth->processReplacing(nullptr, outputs, kBlock);
      if (heard) {
        heard->insert(heard->end(), left.begin(), left.end());
        heard->insert(heard->end(), right.begin(), right.end());
      }
      g_time.samplePos += kBlock;
      g_time.ppqPos += kBlock / kRate * g_time.tempo / 60.0;
    }
  }

  // Four chords, each held for half a second, then two seconds of their release.
  void Phrase(Samples* heard) {
    for (int32_t chord = 0; chord < 4; ++chord) {
      for (int32_t i = 0; i < 3; ++i) Note(0x90, 48 + 5 * chord + 4 * i);
      Render(0.5, heard);
      for (int32_t i = 0; i < 3; ++i) Note(0x80, 48 + 5 * chord + 4 * i);
    }
    Render(2.0, heard);
  }

  void Note(uint8_t status, int32_t key) {
    m_synth->AddMidiEvent(0, status, static_cast<uint8_t>(key), 100);
  }

  std::unique_ptr<Velmorin> m_synth;
  std::vector<float> m_left = std::vector<float>(kBlock), m_right = std::vector<float>(kBlock);
};

// The largest difference between the renders against the reference's RMS, in dB.
double DifferenceDb(const Samples& heard, const Samples& reference) {
  double power = 0.0;
  double largest = 0.0;
  for (size_t i = 0; i < reference.size(); ++i) {
    power += static_cast<double>(reference[i]) * reference[i];
    largest = std::max(largest, std::fabs(static_cast<double>(heard[i]) - reference[i]));
  }
  const double rms = std::sqrt(power / static_cast<double>(reference.size()));
  return largest == 0.0 ? -400.0 : 20.0 * std::log10(largest / rms);
}

double Rms(const float* x, size_t n) {
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

// The left channel's frames of a render from the frame on.
std::vector<float> Left(const Samples& heard, size_t first, size_t frames) {
  std::vector<float> left;
  for (size_t f = first; f < first + frames; ++f) {
    const size_t block = f / kBlock;
    const size_t at = 2 * block * kBlock + f % kBlock;
    if (at >= heard.size()) break;
    left.push_back(heard[at]);
  }
  return left;
}

// The first frame at which either channel is not silent (the frame count when none is).
size_t Onset(const Samples& heard, size_t first) {
  for (size_t i = 2 * first; i < heard.size(); ++i) {
    if (heard[i] != 0.0f) return i / (2 * kBlock) * kBlock + i % kBlock;
  }
  return heard.size() / 2;
}

// The power of the frames, windowed, at quarter-tone steps from 55 Hz over six octaves.
constexpr int32_t kPitchSteps = 6 * 24;
std::vector<double> Spectrum(const std::vector<float>& x) {
  std::vector<double> windowed(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double phase = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(x.size());
    windowed[i] = (0.5 - 0.5 * std::cos(phase)) * x[i];
  }
  std::vector<double> power(kPitchSteps);
  for (int32_t k = 0; k < kPitchSteps; ++k) {
    const double w = 2.0 * M_PI * 55.0 * std::exp2(k / 24.0) / kRate;
    double s1 = 0.0;
    double s2 = 0.0;
    const double c = 2.0 * std::cos(w);
    for (const double sample : windowed) {
      const double s0 = sample + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    power[static_cast<size_t>(k)] = s1 * s1 + s2 * s2 - c * s1 * s2;
  }
  return power;
}

// Whether the strongest partial of one spectrum is a partial of the other too: within a
// quarter tone, at most 20 dB below the other's strongest (two detuned oscillators of a voice
// that stood through the rest beat at another phase, so the partials' strengths differ).
bool SharesStrongestPartial(const std::vector<double>& a, const std::vector<double>& b) {
  const auto strongest = std::max_element(a.begin(), a.end()) - a.begin();
  const double peakB = *std::max_element(b.begin(), b.end());
  double near = 0.0;
  for (auto k = std::max<long>(strongest - 1, 0);
       k <= std::min<long>(strongest + 1, static_cast<long>(b.size()) - 1); ++k) {
    near = std::max(near, b[static_cast<size_t>(k)]);
  }
  return near >= 0.01 * peakB;
}

// Every preset, resting while the transport plays as an instance does by default: the phrase
// before the silence is the same either way; the instance that may rest rests within the
// silence (a pad's or a bell's long tail keeps it awake for some twenty seconds), the other
// never does, and the silence, once the instance rests, is exact zeros. The phrase after it
// starts at the same frame as the one the instance that never rests plays, with the same
// partials in its first chord and the same level over its first two seconds. (Its samples
// differ by what stood through the rest: voice 0's free-running oscillators and the filter
// they feed, the noise and the chorus's sweep; the difference is printed.)
TEST_F(RestWhilePlaying, EveryPresetSoundsAfterARestAsIfItHadRunThrough) {
  const std::vector<fs::path> presets = Presets(Data() / "Presets");
  ASSERT_FALSE(presets.empty());
  for (const fs::path& preset : presets) {
    SCOPED_TRACE(preset.filename().string());
    Samples renders[2];
    size_t phraseStart[2] = {};  // the second phrase's first frame
    // The resting instance first: the silence lasts until it has rested for two seconds, and
    // the instance that never rests hears as long a silence.
    int32_t silenceBlocks = 20;
    for (const bool rest : {true, false}) {
      const VDSP::harness::RepeatableSeeds seeds;
      StartTransport(true);
      Start(preset, rest);
      Samples& heard = renders[rest ? 1 : 0];
      Phrase(&heard);
      int32_t restingBlocks = 0;
      for (int32_t n = 0; n < silenceBlocks; ++n) {
        Samples silence;
        Render(0.5, &silence);
        if (Resting()) {
          ++restingBlocks;
          EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](float x) { return x == 0; }));
        }
        if (rest && n + 1 == silenceBlocks && restingBlocks < 4 && silenceBlocks < 80) {
          ++silenceBlocks;
        }
      }
      EXPECT_EQ(restingBlocks > 0, rest) << silenceBlocks / 2 << " s of silence";
      phraseStart[rest ? 1 : 0] = heard.size() / 2;
      Phrase(&heard);
    }
    ASSERT_EQ(renders[0].size(), renders[1].size());
    ASSERT_EQ(phraseStart[0], phraseStart[1]);
    const size_t half = renders[0].size() / 2;
    EXPECT_TRUE(std::equal(renders[0].begin(), renders[0].begin() + static_cast<long>(half),
                           renders[1].begin()));
    const size_t start = phraseStart[0];
    const size_t onset = Onset(renders[0], start);
    EXPECT_EQ(Onset(renders[1], start), onset);
    ASSERT_LT(onset, start + static_cast<size_t>(kRate));
    // The first chord from 50 ms after its onset, the level over the phrase's first 2 s.
    const auto chord = [&](const Samples& heard) {
      return Spectrum(
          Left(heard, onset + static_cast<size_t>(0.05 * kRate), static_cast<size_t>(0.4 * kRate)));
    };
    const std::vector<double> spectra[2] = {chord(renders[0]), chord(renders[1])};
    EXPECT_TRUE(SharesStrongestPartial(spectra[1], spectra[0]));
    EXPECT_TRUE(SharesStrongestPartial(spectra[0], spectra[1]));
    const auto level = [&](const Samples& heard) {
      const std::vector<float> left = Left(heard, start, static_cast<size_t>(2.0 * kRate));
      return Rms(left.data(), left.size());
    };
    const double before = level(renders[0]);
    const double after = level(renders[1]);
    ASSERT_GT(before, 1e-3);
    // Two detuned oscillators of a voice standing at other phases beat otherwise for a while.
    EXPECT_NEAR(20.0 * std::log10(after / before), 0.0, 1.5);
    EXPECT_NEAR(20.0 * std::log10(Rms(renders[1].data() + half, half) /
                                  Rms(renders[0].data() + half, half)),
                0.0, 1.5);
    const auto strongest = [](const std::vector<double>& power) {
      const auto k = std::max_element(power.begin(), power.end()) - power.begin();
      return 55.0 * std::exp2(static_cast<double>(k) / 24.0);
    };
    std::printf(
        "%-28s after the silence: onset frame %+d, strongest partial %.0f Hz (%.0f Hz "
        "never resting), first 2 s %+.2f dB, largest difference %.1f dB\n",
        preset.filename().c_str(),
        static_cast<int>(Onset(renders[1], start)) - static_cast<int>(onset), strongest(spectra[1]),
        strongest(spectra[0]), 20.0 * std::log10(after / before),
        DifferenceDb(renders[1], renders[0]));
  }
}

// With nothing sounding the outputs are exact zeros, the transport playing (the instance at
// rest, or awake where it may not rest while playing) or standing (at rest): once a phrase's
// tails have decayed, and from the start when no note was ever played.
TEST_F(RestWhilePlaying, NothingSoundingIsExactSilence) {
  struct Case {
    const char* name;
    bool playing;
    std::optional<bool> restWhilePlaying;
  };
  const Case cases[] = {
      {"playing", true, {}},
      {"playing, awake", true, false},
      {"standing", false, {}},
  };
  for (const Case& c : cases) {
    for (const bool phrase : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (phrase ? ", a phrase" : ""));
      StartTransport(c.playing);
      Start({}, true, c.restWhilePlaying);
      if (phrase) Phrase(nullptr);
      Render(8.0);
      Samples silence;
      silence.reserve(static_cast<size_t>(2 * 3 * kRate));
      const int64_t before = VDSP::harness::AllocationCount();
      Render(2.0, &silence);
      EXPECT_EQ(VDSP::harness::AllocationCount() - before, 0);
      EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](float x) { return x == 0; }));
    }
  }
}

}  // namespace
}  // namespace VPlugin
