// The sustain pedal in the shipped machine, played through the plug-in file as a host plays
// it: controller 64 at 64 or above holds a note through its note-off until the pedal is
// lifted; below 64, or without the pedal, the note-off releases it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "plugin/plugin_file.h"
#include "tools/render/render.h"
#include "tools/vsthost/vst_host.h"

namespace {

constexpr double kRate = 44100.0;

double Rms(const std::vector<float>& x, double from, double to) {
  const auto first = static_cast<size_t>(from * kRate);
  const size_t last = std::min(static_cast<size_t>(to * kRate), x.size());
  double sum = 0.0;
  for (size_t i = first; i < last; ++i) sum += static_cast<double>(x[i]) * x[i];
  return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
}

// "00 Init" (a 10 ms release, no echo): a note from 0 s to its note-off at 0.5 s, the pedal
// pressed at 0.25 s to the case's value and lifted at 1.5 s. The note sounds from 0.6 s to
// 1.45 s only when the pedal holds it, and is silent from 1.6 s on in every case.
TEST(SustainPedal, HoldsANoteThroughItsNoteOffUntilThePedalIsLifted) {
  const struct {
    const char* what;
    int32_t pedal;  // -1: no pedal
    bool holds;
  } kCases[] = {
      {"no pedal", -1, false},
      {"the pedal fully down", 127, true},
      {"the pedal at 64", 64, true},
      {"the pedal at 63", 63, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<vsthost::VstHost> host =
        VPlugin::plugintest::OpenWithPreset("00 Init.preset", kRate);
    ASSERT_TRUE(host);
    host->Resume();
    const auto at = [](double seconds) { return static_cast<int64_t>(seconds * kRate); };
    std::vector<render::TimedEvent> events = {{0, 0x90, 60, 100}};
    if (c.pedal >= 0) events.push_back({at(0.25), 0xB0, 64, static_cast<uint8_t>(c.pedal)});
    events.push_back({at(0.5), 0x80, 60, 0});
    if (c.pedal >= 0) events.push_back({at(1.5), 0xB0, 64, 0});
    render::Options options;
    options.sampleRate = kRate;
    options.tailSeconds = 0.5;
    const render::Result heard = render::RenderEvents(*host, events, options);
    const double held = Rms(heard.left, 0.1, 0.45);
    ASSERT_GT(held, 1e-2);
    if (c.holds) {
      EXPECT_GT(Rms(heard.left, 0.6, 1.45), 0.5 * held) << "the pedal did not hold the note";
    } else {
      EXPECT_LT(Rms(heard.left, 0.6, 1.45), 1e-4 * held) << "the note sounded on";
    }
    EXPECT_LT(Rms(heard.left, 1.6, 2.0), 1e-4 * held) << "the note outlived the pedal";
  }
}

}  // namespace
