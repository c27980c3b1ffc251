/*
 * Checks a module that both writes the song tempo and reports the transport as rates, phases and
 * gates. Each test sets the transport, sets the "BPM" input where needed, renders a block and
 * reads the outputs together with the tempo left in the shared context. The input acts when it
 * changes, not on each block, so the order of input changes, host changes and renders matters. A
 * tempo written in one block sets how far the song position moves before the next.
 */
#include "dsp/modules/seq/song_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

namespace VDSP {

template <>
struct harness::ModuleTraits<VSongClock> : harness::DefaultModuleTraits {
  // Conformance runs with a single voice because the clock is monophonic.
  static constexpr int32_t kVoices = 1;
  // No output bound: "BPSInv" at a "BPM" of 0 is 60 / 1e-8 and "SongPhase" is the song
  // position itself.
};

namespace {

VELMORIN_MODULE_CONFORMANCE(VSongClock);

using harness::ModuleHarness;
using harness::Transport;

class SongClock : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

enum Output { kBPS, kBPSInv, kBeatPhase, kBarPhase, kSongPhase, kBeatGate, kBarGate, kSongGate };

TEST_F(SongClock, WritesTheTempoAndReportsItsRates) {
  struct Case {
    float bpm, tempo, bps;
  };
  // Inputs of zero or below become a tempo of 1e-8, which keeps the inverse rate finite: 60 / 1e-8
  // = 6e9.
  const Case kCases[] = {
      {120.0f, 120.0f, 2.0f}, {0.0f, 1e-8f, 1e-8f / 60.0f}, {-30.0f, 1e-8f, 1e-8f / 60.0f}};
  for (const Case& c : kCases) {
    // From 100 BPM, so that every case is a change (an input of 0 in the first block is not).
    ModuleHarness h(new VSongClock());
    h.SetTransport({.tempo = 90.0f});
    h.SetAllVoicesControl(VSongClock::kBPM, 100.0f);
    h.Render(64, 64);
    h.SetAllVoicesControl(VSongClock::kBPM, c.bpm);
    const auto out = h.Render(64, 64);
    EXPECT_FLOAT_EQ(h.Context()->tempo, c.tempo) << c.bpm;
    EXPECT_FLOAT_EQ(out.LastControl(kBPS), c.bps) << c.bpm;
    EXPECT_FLOAT_EQ(out.LastControl(kBPSInv), 1.0f / c.bps) << c.bpm;
  }
}

TEST_F(SongClock, PhasesAndGatesFollowTheSongPosition) {
  struct Case {
    double position;
    float beatPhase, barPhase, beatGate, barGate;
  };
  // The beat phase is the fraction of the beat and the bar phase that of a four-beat bar: 5.75 is
  // 1.75 beats into its bar, and 1.75 / 4 = 0.4375. Each gate is open where its phase is below one
  // half.
  const Case kCases[] = {
      {3.25, 0.25f, 0.8125f, 1.0f, 0.0f},
      {-0.25, 0.75f, 0.9375f, 0.0f, 0.0f},  // floors toward minus infinity
      {5.75, 0.75f, 0.4375f, 0.0f, 1.0f},
  };
  for (const Case& c : kCases) {
    ModuleHarness h(new VSongClock());
    h.SetTransport({.position = c.position});
    const auto out = h.Render(64, 64);
    EXPECT_FLOAT_EQ(out.LastControl(kBeatPhase), c.beatPhase) << c.position;
    EXPECT_FLOAT_EQ(out.LastControl(kBarPhase), c.barPhase) << c.position;
    EXPECT_EQ(out.LastControl(kBeatGate), c.beatGate) << c.position;
    EXPECT_EQ(out.LastControl(kBarGate), c.barGate) << c.position;
    EXPECT_FLOAT_EQ(out.LastControl(kSongPhase), static_cast<float>(c.position));
  }
}

TEST_F(SongClock, SongGateFollowsTheTransport) {
  for (const bool running : {false, true}) {
    ModuleHarness h(new VSongClock());
    h.SetTransport({.running = running});
    EXPECT_EQ(h.Render(64, 64).LastControl(kSongGate), running ? 1.0f : 0.0f);
  }
}

TEST_F(SongClock, AnUnchangedBpmLeavesAHostTempoAndABrokenOneIsIgnored) {
  ModuleHarness h(new VSongClock());
  h.SetTransport({});
  h.SetControl("BPM", 120.0f);
  h.Render(64, 64);
  SongInfoSetter(h.Context()).SetTempo(90.0f);  // the host changes the tempo
  // The input still holds 120, but it has not changed since the last block, so the host's 90
  // stands and the rate is 90 / 60 = 1.5.
  EXPECT_FLOAT_EQ(h.Render(64, 64).LastControl(kBPS), 1.5f);
  EXPECT_FLOAT_EQ(h.Context()->tempo, 90.0f);
  // These values differ from the last input, and NaN compares unequal even to itself, so a test
  // for change alone would let them through to the tempo.
  for (const float broken : {std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY}) {
    h.SetAllVoicesControl(VSongClock::kBPM, broken);
    h.Render(64, 64);
    EXPECT_FLOAT_EQ(h.Context()->tempo, 90.0f) << broken;
  }
  // A finite value after the broken ones must take effect again.
  h.SetAllVoicesControl(VSongClock::kBPM, 100.0f);
  h.Render(64, 64);
  EXPECT_FLOAT_EQ(h.Context()->tempo, 100.0f);
}

TEST_F(SongClock, TheEnginesNextBlockAdvancesAtTheWrittenTempo) {
  ModuleHarness h(new VSongClock(), {.sampleRate = 48000.0f});
  h.SetTransport({.tempo = 60.0f, .position = 1.0});
  h.SetControl("BPM", 120.0f);
  const auto out = h.Render(3 * 480, 480);
  // 480 frames at 48 kHz are 0.01 s: 0.02 beats at 120 BPM (0.01 at the host's 60).
  EXPECT_NEAR(out.control[kSongPhase][0][0], 1.0f, 1e-6f);
  // A block reports the position at its start, so block 0 still shows the 1.0 set above and the
  // new tempo is first seen here.
  EXPECT_NEAR(out.control[kSongPhase][0][1], 1.02f, 1e-6f);
  EXPECT_NEAR(out.control[kSongPhase][0][2], 1.04f, 1e-6f);
}

TEST_F(SongClock, IsMonophonicAndKeptWithoutEdges) {
  VSongClock clock;
  EXPECT_EQ(clock.GetCapabilities(), 5u);
  EXPECT_STREQ(clock.GetClassID(), "Tevrand/Seq/C-SongClock");
}

}  // namespace
}  // namespace VDSP
