// The instrument plays in tune, played as a host plays the plug-in file: "00 Init" (one saw,
// the filter open, no glide, vibrato or second oscillator) holds each MIDI key from 24 to 108
// for two seconds, and each sounds within half a cent of equal temperament at A = 440 Hz;
// the pitch wheel bends a held F up to F# in steps of one cent, each step within half a cent
// of where it should stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "plugin/plugin_file.h"
#include "tools/render/render.h"
#include "tools/vsthost/vst_host.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kCentsBound = 0.5;

std::unique_ptr<vsthost::VstHost> StartInit() {
  std::unique_ptr<vsthost::VstHost> host =
      VPlugin::plugintest::OpenWithPreset("00 Init.preset", kRate);
  if (!host) return nullptr;
  // What the measure takes for granted: nothing else moves the pitch or adds a second one.
  const struct {
    const char* name;
    const char* display;
  } off[] = {{"Glide", "0"}, {"Vib Depth", "+0"}, {"Osc2 Level", "-oo"}, {"Flt LFO", "+0"}};
  for (const auto& o : off) {
    const int32_t i = VPlugin::plugintest::FindParameter(*host, o.name);
    EXPECT_GE(i, 0) << o.name;
    if (i < 0) continue;
    const std::string shown = host->DispatchString(vst::effGetParamDisplay, i);
    EXPECT_EQ(shown.rfind(o.display, 0), 0u) << o.name << ": " << shown;
  }
  host->Resume();
  return host;
}

// The fundamental's frequency over x[from, to): the upward zero crossings of the saw's ramp
// (each counted once the signal has fallen below a third of its negative peak since the last
// one, so that no ripple counts twice), placed between samples by linear interpolation, and
// the period as the least-squares slope of their times.
double Frequency(const std::vector<float>& x, size_t from, size_t to) {
  float low = 0.0f;
  for (size_t i = from; i < to; ++i) low = std::min(low, x[i]);
  std::vector<double> times;
  bool armed = false;
  for (size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < low / 3.0f) armed = true;
    if (armed && x[i - 1] < 0.0f && x[i] >= 0.0f) {
      times.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
      armed = false;
    }
  }
  const double n = static_cast<double>(times.size());
  if (n < 8) return 0.0;
  double sumK = 0.0, sumT = 0.0, sumKK = 0.0, sumKT = 0.0;
  for (size_t k = 0; k < times.size(); ++k) {
    const double kk = static_cast<double>(k);
    sumK += kk;
    sumT += times[k];
    sumKK += kk * kk;
    sumKT += kk * times[k];
  }
  const double period = (n * sumKT - sumK * sumT) / (n * sumKK - sumK * sumK);
  return kRate / period;
}

double Cents(double heard, double wanted) { return 1200.0 * std::log2(heard / wanted); }

double EqualTemperament(double key) { return 440.0 * std::exp2((key - 69.0) / 12.0); }

const char* const kNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};

// Every key from 24 (C1) to 108 (C8), each held two seconds after a short gap; the last
// second and a half of each measured.
TEST(Tuning, EveryKeyPlaysWithinHalfACentOfEqualTemperament) {
  std::unique_ptr<vsthost::VstHost> host = StartInit();
  ASSERT_TRUE(host);
  constexpr double kHeld = 2.0;
  constexpr double kEach = 2.1;
  const auto at = [](double seconds) { return static_cast<int64_t>(seconds * kRate); };
  std::vector<render::TimedEvent> events;
  for (uint8_t key = 24; key <= 108; ++key) {
    const double start = (key - 24) * kEach;
    events.push_back({at(start), 0x90, key, 100});
    events.push_back({at(start + kHeld), 0x80, key, 0});
  }
  render::Options options;
  options.sampleRate = kRate;
  options.tailSeconds = 0.1;
  const render::Result heard = render::RenderEvents(*host, events, options);
  double worstOfClass[12] = {};
  for (uint8_t key = 24; key <= 108; ++key) {
    const double start = (key - 24) * kEach;
    const auto from = static_cast<size_t>(at(start + 0.5));
    const auto to = static_cast<size_t>(at(start + kHeld));
    ASSERT_LE(to, heard.left.size());
    const double cents = Cents(Frequency(heard.left, from, to), EqualTemperament(key));
    EXPECT_LE(std::fabs(cents), kCentsBound) << "key " << int{key};
    double& worst = worstOfClass[key % 12];
    if (!(std::fabs(cents) <= std::fabs(worst))) worst = cents;
  }
  std::string figures = "largest deviation per note (cents):";
  for (int32_t c = 0; c < 12; ++c) {
    char text[32];
    std::snprintf(text, sizeof text, " %s %+.3f", kNoteNames[c], worstOfClass[c]);
    figures += text;
  }
  std::printf("%s\n", figures.c_str());
}

// F6 held, the wheel raised from its centre in steps of one cent up to F#6 (a bend range of
// 12 semitones: cents = 1200 (2 v - 16384) / 16382 for the wheel's value v); each step held
// a quarter of a second for the wheel's smoothing, then measured for a quarter of a second.
TEST(Tuning, PitchBendMovesInTuneInStepsOfOneCent) {
  std::unique_ptr<vsthost::VstHost> host = StartInit();
  ASSERT_TRUE(host);
  constexpr uint8_t kF6 = 89;
  constexpr double kSettle = 0.25;
  constexpr double kMeasure = 0.25;
  const auto at = [](double seconds) { return static_cast<int64_t>(seconds * kRate); };
  std::vector<render::TimedEvent> events = {{0, 0x90, kF6, 100}};
  std::vector<double> bent;
  for (int32_t step = 0; step <= 100; ++step) {
    const int32_t v = static_cast<int32_t>(std::lround(8192.0 + step * 16382.0 / 2400.0));
    bent.push_back(1200.0 * (2.0 * v - 16384.0) / 16382.0);
    events.push_back({at(step * (kSettle + kMeasure)), 0xE0, static_cast<uint8_t>(v & 127),
                      static_cast<uint8_t>(v >> 7)});
  }
  const double end = 101 * (kSettle + kMeasure);
  events.push_back({at(end), 0x80, kF6, 0});
  render::Options options;
  options.sampleRate = kRate;
  options.tailSeconds = 0.1;
  const render::Result heard = render::RenderEvents(*host, events, options);
  double worst = 0.0;
  for (int32_t step = 0; step <= 100; ++step) {
    const double start = step * (kSettle + kMeasure) + kSettle;
    const double wanted = EqualTemperament(kF6) * std::exp2(bent[step] / 1200.0);
    const double cents = Cents(Frequency(heard.left, static_cast<size_t>(at(start)),
                                         static_cast<size_t>(at(start + kMeasure))),
                               wanted);
    EXPECT_LE(std::fabs(cents), kCentsBound) << "F6 bent by " << bent[step] << " cents";
    if (!(std::fabs(cents) <= std::fabs(worst))) worst = cents;
  }
  std::printf("largest deviation of a bent F6 (cents): %+.3f\n", worst);
}

}  // namespace
