// The factory presets as a musician meets them: each preset file of the built plug-in's
// Presets folder, handed to the plug-in file as a host restoring a session does, plays a chord
// and a low note at 44.1 and 96 kHz cleanly (sound, headroom, no DC, no NaN, within its CPU
// budget), no two presets sound alike, and the instrument's preset browsing steps through all
// of them by their file names.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plugin/instrument_fixture.h"
#include "plugin/velmorin.h"
#include "tools/render/render.h"
#include "tools/vsthost/vst_host.h"

namespace VPlugin {
namespace {

namespace fs = std::filesystem;

// Rendering cost allowed in this build: seconds spent in the plug-in per second of audio, so
// four times slower than real time. Generous, as unoptimised sanitizer builds run tens of
// times slower than Release and tests share the machine; it catches a runaway cost (denormal
// storms, work that grows with time). The Release cost of each preset is measured by
// tools/bench-compare.sh through the instrument benchmark.
constexpr double kCpuBudget = 4.0;
// Headroom, offset and audibility bounds of every render.
constexpr float kMaxPeak = 1.0f;  // 0 dBFS
// Level at 0 Hz of each channel. The voices seed their noise from the clock, so for a preset
// of pink noise the measure itself varies from render to render: over 30 renders of "Wind FX"
// it ranged from 2e-5 to 1.2e-3. The bound is twice the largest seen.
constexpr double kMaxDc = 2.5e-3;
constexpr float kMinPeak = 1e-3f;  // -60 dBFS
// Two presets whose renders lie closer than this (dB, see Features) sound alike. Renders of
// one deterministic preset lie 0.2 dB apart or less; a preset whose sound moves from one
// render to the next (random modulation sources, drift) moves by up to a few dB, so a copy of
// such a preset may pass unnoticed.
constexpr double kMinDistance = 0.5;

// The preset files of the built plug-in, sorted as the instrument's browsing sorts them.
std::vector<fs::path> FactoryPresets() {
  std::vector<fs::path> files;
  const fs::path folder = fs::path(VELMORIN_PLUGIN).parent_path() / "Velmorin" / "Presets";
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && strcasecmp(extension.c_str(), ".preset") == 0) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    const int order = strcasecmp(a.filename().c_str(), b.filename().c_str());
    return order != 0 ? order < 0 : a.filename() < b.filename();
  });
  return files;
}

// A four-note chord held 0.5 s, then a low note held 0.5 s, with a short tail.
constexpr double kChordEnd = 0.5;
constexpr double kLowStart = 0.5;
constexpr double kLowEnd = 1.0;
constexpr double kTailSeconds = 0.25;

std::vector<render::TimedEvent> ChordAndLowNote(double rate) {
  const auto at = [rate](double seconds) { return static_cast<int64_t>(seconds * rate); };
  std::vector<render::TimedEvent> events;
  for (uint8_t key : {48, 55, 60, 64}) events.push_back({0, 0x90, key, 100});
  for (uint8_t key : {48, 55, 60, 64}) events.push_back({at(kChordEnd), 0x80, key, 0});
  events.push_back({at(kLowStart), 0x90, 36, 100});
  events.push_back({at(kLowEnd), 0x80, 36, 0});
  return events;
}

// Renders the preset through the plug-in file: open, rate and block size, the preset as a
// program chunk, resume, then the events.
render::Result RenderPreset(const fs::path& preset, double rate) {
  std::string error;
  std::unique_ptr<vsthost::VstHost> host = vsthost::VstHost::Load(VELMORIN_PLUGIN, &error);
  EXPECT_TRUE(host) << error;
  if (!host) return {};
  render::Options options;
  options.sampleRate = rate;
  options.blockSize = 512;
  options.tailSeconds = kTailSeconds;
  host->Dispatch(vst::effOpen);
  host->SetSampleRate(static_cast<float>(rate));
  host->SetBlockSize(options.blockSize);
  EXPECT_TRUE(render::ApplyPresetFile(*host, preset.string(), &error)) << error;
  host->Resume();
  return render::RenderEvents(*host, ChordAndLowNote(rate), options);
}

// The level at 0 Hz while notes are held: the Hann-weighted mean of the channel from `from`
// to `to` seconds, after the notes' onsets. Many periods long, so the partial periods at its
// ends hardly count, unlike a plain mean of a short render.
double DcOffset(const std::vector<float>& x, double rate, double from, double to) {
  const auto first = static_cast<size_t>(from * rate);
  const size_t n = std::min(static_cast<size_t>(to * rate), x.size()) - first;
  double weighted = 0.0;
  double weights = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (static_cast<double>(i) + 0.5) / n);
    weighted += w * x[first + i];
    weights += w;
  }
  return weights > 0.0 ? weighted / weights : 0.0;
}

// Levels in dB, with silence at -60 dB: differences below that are not heard over the rest.
double Decibels(double x) { return 20.0 * std::log10(std::max(x, 1e-3)); }

// One octave band of a coarse spectrum: a band-pass biquad (0 dB at its centre).
class OctaveBand {
 public:
  OctaveBand(double centre, double rate) {
    const double w = 2.0 * M_PI * centre / rate;
    const double alpha = std::sin(w) / (2.0 * 1.41);
    const double a0 = 1.0 + alpha;
    m_b0 = alpha / a0;
    m_a1 = -2.0 * std::cos(w) / a0;
    m_a2 = (1.0 - alpha) / a0;
  }
  double Process(double x) {
    const double y = m_b0 * (x - m_x2) - m_a1 * m_y1 - m_a2 * m_y2;
    m_x2 = m_x1;
    m_x1 = x;
    m_y2 = m_y1;
    m_y1 = y;
    return y;
  }

 private:
  double m_b0, m_a1, m_a2;
  double m_x1 = 0.0, m_x2 = 0.0, m_y1 = 0.0, m_y2 = 0.0;
};

// What the ear follows, per stretch of the render (the chord's onset, the held chord, the low
// note, the release) and channel: the level, and where it is not near silence, the level of
// each octave band from 63 Hz to 16 kHz against it, in dB. Power averaged over stretches that
// span a beat of the slower vibratos and unison detunes, so the phases of oscillators, LFOs
// and noise hardly move these, and the same at every sample rate: two presets that sound
// alike land close together.
std::vector<double> Features(const render::Result& r, double rate) {
  constexpr double kQuiet = -50.0;
  constexpr int32_t kBands = 9;
  constexpr double kEmptyBand = 1e-3;  // bands 30 dB under the level count as empty
  const double bounds[] = {0.0, 0.05, kChordEnd, kLowEnd, kLowEnd + kTailSeconds};
  std::vector<double> features;
  for (const std::vector<float>* channel : {&r.left, &r.right}) {
    std::vector<OctaveBand> bands;
    for (int32_t b = 0; b < kBands; ++b) bands.emplace_back(62.5 * std::exp2(b), rate);
    for (size_t s = 0; s + 1 < std::size(bounds); ++s) {
      const auto from = static_cast<size_t>(bounds[s] * rate);
      const size_t to = std::min(channel->size(), static_cast<size_t>(bounds[s + 1] * rate));
      double sum = 0.0;
      std::vector<double> energy(kBands, 0.0);
      for (size_t i = from; i < to; ++i) {
        const double x = (*channel)[i];
        sum += x * x;
        for (int32_t b = 0; b < kBands; ++b) {
          const double y = bands[static_cast<size_t>(b)].Process(x);
          energy[static_cast<size_t>(b)] += y * y;
        }
      }
      const double level = Decibels(std::sqrt(sum / std::max<double>(1.0, to - from)));
      features.push_back(level);
      for (double e : energy) {
        const double band = 10.0 * std::log10(std::max(e / std::max(sum, 1e-30), kEmptyBand));
        features.push_back(level > kQuiet ? band : 0.0);
      }
    }
  }
  return features;
}

// Root mean square of the features' differences, in dB.
double Distance(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

using FactoryPresetFixture = plugintest::InstrumentFixture;

TEST_F(FactoryPresetFixture, EveryPresetPlaysCleanlyAndDiffersFromTheOthers) {
  const std::vector<fs::path> presets = FactoryPresets();
  ASSERT_FALSE(presets.empty());
  std::vector<std::vector<double>> features;
  for (const fs::path& preset : presets) {
    for (const double rate : {44100.0, 96000.0}) {
      SCOPED_TRACE(preset.filename().string() + " at " + std::to_string(rate));
      const render::Result r = RenderPreset(preset, rate);
      ASSERT_FALSE(r.left.empty());
      float peak = 0.0f;
      double dc = 0.0;
      for (const std::vector<float>* channel : {&r.left, &r.right}) {
        for (float x : *channel) {
          ASSERT_TRUE(std::isfinite(x));
          peak = std::max(peak, std::fabs(x));
        }
        dc = std::max({dc, std::fabs(DcOffset(*channel, rate, 0.1, kChordEnd)),
                       std::fabs(DcOffset(*channel, rate, kLowStart + 0.1, kLowEnd))});
      }
      EXPECT_LT(dc, kMaxDc);
      EXPECT_GT(peak, kMinPeak);
      EXPECT_LT(peak, kMaxPeak);
      const double audioSeconds = static_cast<double>(r.left.size()) / rate;
      const double cost = r.processSeconds / audioSeconds;
      EXPECT_LT(cost, kCpuBudget);
      std::printf("%-26s %6.0f Hz  peak %5.1f dBFS  DC %.1e  cost %.3f s per s\n",
                  preset.filename().c_str(), rate, Decibels(peak), dc, cost);
      // The two renders' features, averaged.
      const std::vector<double> f = Features(r, rate);
      if (rate == 44100.0) {
        features.push_back(f);
      } else {
        for (size_t i = 0; i < f.size(); ++i) features.back()[i] = (features.back()[i] + f[i]) / 2;
      }
    }
  }
  double closest = INFINITY;
  std::string closestPair;
  for (size_t a = 0; a < features.size(); ++a) {
    for (size_t b = a + 1; b < features.size(); ++b) {
      const std::string pair =
          presets[a].filename().string() + " and " + presets[b].filename().string();
      const double distance = Distance(features[a], features[b]);
      EXPECT_GT(distance, kMinDistance) << pair << " sound alike";
      if (distance < closest) {
        closest = distance;
        closestPair = pair;
      }
    }
  }
  std::printf("closest: %s, %.2f dB apart\n", closestPair.c_str(), closest);
}

// Browsing starts on the first file, steps through every file once in the folder's order
// under its file name, and wraps both ways.
TEST_F(FactoryPresetFixture, BrowsingStepsThroughEveryPresetFile) {
  LayOutData();
  const std::vector<fs::path> built = FactoryPresets();
  ASSERT_FALSE(built.empty());
  auto synth = std::make_unique<Velmorin>(&plugintest::VersionHost);
  std::string name;
  std::string path;
  ASSERT_TRUE(synth->GetCurrentPreset(&name, &path));
  EXPECT_EQ(synth->GetPresetName(), built.front().stem().string());
  for (size_t step = 0; step <= built.size(); ++step) {
    const fs::path& expected = built[step % built.size()];
    SCOPED_TRACE(expected.filename().string());
    EXPECT_EQ(name, expected.stem().string());
    EXPECT_EQ(fs::path(path), Data() / "Presets" / expected.filename());
    ASSERT_TRUE(synth->SelectNextPreset(&name, &path));
  }
  ASSERT_TRUE(synth->SelectPreviousPreset(&name, &path));  // back to the first
  ASSERT_TRUE(synth->SelectPreviousPreset(&name, &path));  // and round to the last
  EXPECT_EQ(name, built.back().stem().string());
}

}  // namespace
}  // namespace VPlugin
