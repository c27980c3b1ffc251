#include "dsp/modules/lfo/lfos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

// The LFOs' outputs are control values within -1 .. 1 while the controls are within their
// ranges, and finite (becoming finite again) whatever reaches their inputs. The brown-noise
// modes swing wider: a brown draw spans -1 .. 1, twice the range of the periodic, white and
// pink shapes (-0.5 .. 0.5), so the outputs that add 0.5 to the shape reach -0.5 .. 1.5 and
// VLFOSwingDR's bipolar "Out", twice the shape, reaches -2 .. 2.
namespace VDSP::harness {
template <class Module, int32_t kModes, bool kDoubledOut>
struct LFOTraits : DefaultModuleTraits {
  static constexpr float kOutputBound = 1.0f;
  static float OutputBound(int32_t input, float value) {
    // The random modes come in groups of three colours (white, pink, brown) after the
    // periodic shapes.
    const int32_t mode = SelectItem(value, kModes);
    const bool brown = input == Module::kMode && mode >= kLFOPeriodicShapes &&
                       (mode - kLFOPeriodicShapes) % 3 == 2;
    if (!brown) return kOutputBound;
    return kDoubledOut ? 2.0f : 1.5f;
  }
};
template <>
struct ModuleTraits<VLFO> : LFOTraits<VLFO, kLFOModes, false> {};
template <>
struct ModuleTraits<VLFOPhase> : LFOTraits<VLFOPhase, kLFOModes, false> {};
template <>
struct ModuleTraits<VLFOSwing> : LFOTraits<VLFOSwing, kLFOSwingModes, false> {};
template <>
struct ModuleTraits<VLFOSwingDR> : LFOTraits<VLFOSwingDR, kLFOSwingDRModes, true> {};
}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VLFO);
VELMORIN_MODULE_CONFORMANCE(VLFOPhase);
VELMORIN_MODULE_CONFORMANCE(VLFOSwing);
VELMORIN_MODULE_CONFORMANCE(VLFOSwingDR);

using harness::ModuleHarness;

constexpr float kRate = 44100.0f;
constexpr int32_t kSawUp = 6;

std::unique_ptr<ModuleHarness> MakeHarness(VDSPNode* node, float bpm = 120.0f, int32_t voices = 1) {
  auto h = std::make_unique<ModuleHarness>(node, harness::HarnessSettings{.voices = voices});
  SongInfoSetter(h->Context()).SetTempo(bpm);
  return h;
}

class LFOModules : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// --- Rate ------------------------------------------------------------------------------------

TEST(LFOFrequency, FollowsFreeAndTempoSyncedRates) {
  struct Case {
    float value, mode, bps, hz;
  };
  const Case kCases[] = {
      {0.0f, 0.0f, 2.0f, 2.0f},
      {-6.0f, 0.0f, 2.0f, 128.0f},
      {6.0f, 0.0f, 2.0f, 1.0f / 32.0f},
      {0.0f, 1.0f, 2.0f, 2.0f},
      {1.0f, 1.0f, 2.0f, 1.0f},
      {2.0f, 1.0f, 2.0f, 0.5f},
      {-2.0f, 1.0f, 2.0f, 8.0f},
      {0.33f, 1.0f, 2.0f, 1.5f},
      {-0.33f, 1.0f, 2.0f, 8.0f / 3.0f},
      {0.0f, 1.0f, 1.5f, 1.5f},
      {-9.0f, 1.0f, 2.0f, 2e10f},
      {0.0f, 0.7f, 2.0f, 2.0f},                // 0.7 selects "Beats"
      {0.5849625f, 1.0f, 2.0f, 2.0f / 1.5f},   // dotted quarter: 1.5 beats per cycle
      {-0.5849625f, 1.0f, 2.0f, 2.0f * 1.5f},  // quarter triplet: 2/3 beat per cycle
      {1.5849625f, 1.0f, 2.0f, 2.0f / 3.0f},   // dotted half
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.value << " mode " << c.mode);
    EXPECT_NEAR(LFOFrequency(c.value, c.mode, c.bps), c.hz, c.hz * 2e-3f);
  }
}

TEST(LFOKernel, ModeInputSelectsByRoundedHalves) {
  const std::pair<float, int32_t> kCases[] = {{2.7f, 2},   {2.75f, 3},  {-3.0f, 0},
                                              {20.0f, 14}, {14.0f, 14}, {NAN, 0}};
  for (const auto& [value, mode] : kCases) {
    LFOState s;
    LFOInputs in;
    in.mode = value;
    ProcessLFO(s, in, 64, 1.0f / kRate, 2.0f);
    EXPECT_EQ(s.mode, mode) << value;
  }
}

// --- VLFO --------------------------------------------------------------------------------------

TEST_F(LFOModules, LFORunsAtTheRateOfItsInputs) {
  struct Case {
    float freq, sync, bpm, hz;
  };
  const Case kCases[] = {
      {0.0f, 1.0f, 120.0f, 2.0f},  {0.0f, 0.0f, 120.0f, 2.0f},  {-6.0f, 0.0f, 120.0f, 128.0f},
      {1.0f, 1.0f, 120.0f, 1.0f},  {-2.0f, 1.0f, 120.0f, 8.0f}, {0.0f, 1.0f, 90.0f, 1.5f},
      {0.33f, 1.0f, 120.0f, 1.5f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "Freq " << c.freq << " Sync " << c.sync << " at " << c.bpm);
    auto h = MakeHarness(new VLFO(), c.bpm);
    h->SetControl("Mode", kSawUp);
    h->SetControl("Freq", c.freq);
    h->SetControl("Sync", c.sync);
    const auto out = h->Render(64, 64);
    const float expected = 64.0f * c.hz / kRate;  // Saw-Up outputs the phase
    EXPECT_NEAR(out.LastControl(0), expected, expected * 2e-3f);
  }
}

TEST_F(LFOModules, LFODefaultsRunOneCyclePerBeatAt120BPM) {
  auto h = MakeHarness(new VLFO());
  // A quarter second is half a cycle at 2 Hz: the sine is back at its middle, falling.
  const auto quarter = h->Render(11025, 64);
  EXPECT_NEAR(quarter.LastControl(0), 0.5f, 1e-3f);
  const auto eighth = h->Render(5513, 64);
  EXPECT_NEAR(eighth.LastControl(0), 0.0f, 1e-3f);  // three quarters of a cycle: the trough
}

TEST_F(LFOModules, RisingGateRestartsAtThePhaseOffset) {
  for (const float offset : {0.0f, 0.25f}) {
    auto h = MakeHarness(new VLFO());
    h->SetControl("Mode", kSawUp);
    h->SetControl("Phase", offset);
    h->Render(6400, 64);  // run on to somewhere else
    h->SetControl("Gate", 1.0f);
    const auto out = h->Render(64, 64);
    EXPECT_NEAR(out.LastControl(0), offset + 64.0f * 2.0f / kRate, 1e-5f) << offset;
  }
}

TEST_F(LFOModules, PhaseChangeShiftsTheRunningPhase) {
  auto h = MakeHarness(new VLFO());
  h->SetControl("Mode", kSawUp);
  h->SetControl("Phase", 0.2f);
  const float before = h->Render(640, 64).LastControl(0);
  h->SetControl("Phase", 0.7f);
  const float after = h->Render(64, 64).LastControl(0);
  EXPECT_NEAR(after, std::fmod(before + 0.5f + 64.0f * 2.0f / kRate, 1.0f), 1e-5f);
}

TEST_F(LFOModules, SquareAndRandomModesStayInTheirRanges) {
  struct Case {
    int32_t mode;
    float lo, hi;
  };
  const Case kCases[] = {{8, 0.0f, 1.0f},  {9, 0.0f, 1.0f},  {10, 0.0f, 1.0f}, {11, -0.5f, 1.5f},
                         {12, 0.0f, 1.0f}, {13, 0.0f, 1.0f}, {14, -0.5f, 1.5f}};
  for (const Case& c : kCases) {
    auto h = MakeHarness(new VLFO());
    h->SetControl("Mode", c.mode);
    h->SetControl("Freq", -6.0f);  // 32 beats per second: many draws
    const auto out = h->Render(44100, 64);
    for (const float v : out.control[0][0]) {
      ASSERT_GE(v, c.lo) << "mode " << c.mode;
      ASSERT_LE(v, c.hi) << "mode " << c.mode;
      if (c.mode == 8) {
        ASSERT_TRUE(v == 0.0f || v == 1.0f) << v;
      }
    }
  }
}

TEST(LFOKernel, HoldModeDrawsOncePerCycleAndOnARestartAtZero) {
  InitSharedTables();
  LFOState s;
  LFOInputs in;
  in.mode = 9;
  in.freq = 0.0f;  // one cycle per beat: 22050 samples at 120 BPM
  const float period = 1.0f / kRate;
  std::vector<float> values;
  for (int block = 0; block < 1000; ++block) {
    const float v = ProcessLFO(s, in, 64, period, 2.0f);
    if (values.empty() || v != values.back()) values.push_back(v);
  }
  // 64000 samples: the first draw and two wraps.
  EXPECT_EQ(values.size(), 3u);
  in.gate = 1.0f;
  const float restarted = ProcessLFO(s, in, 64, period, 2.0f);
  EXPECT_NE(restarted, values.back());
  // A restart at a nonzero offset draws nothing until the next wrap.
  in.gate = 0.0f;
  in.phase = 0.25f;
  ProcessLFO(s, in, 64, period, 2.0f);
  in.gate = 1.0f;
  EXPECT_EQ(ProcessLFO(s, in, 64, period, 2.0f), restarted);
}

TEST(LFOKernel, RampReachesItsDrawOneCycleLaterAndHolds) {
  LFOState s;
  LFOInputs in;
  in.mode = 12;
  in.freq = -4.0f;  // 16 cycles per beat, 32 Hz: 1378.125 samples per cycle
  const float period = 1.0f / kRate;
  ProcessLFO(s, in, 1, period, 2.0f);  // draws at once (new cycle after reset), moves 1 sample
  const float target = s.ramp.m_target;
  float v = 0.0f;
  for (int i = 1; i < 689; ++i) v = ProcessLFO(s, in, 1, period, 2.0f);
  EXPECT_NEAR(v - 0.5f, 0.5f * target, 1e-3f);  // half-way after half a cycle
  for (int i = 689; i < 1378; ++i) v = ProcessLFO(s, in, 1, period, 2.0f);
  EXPECT_NEAR(v - 0.5f, target, 1e-3f);  // there after a cycle
}

// --- VLFOPhase ---------------------------------------------------------------------------------

TEST_F(LFOModules, PhaseLFOFollowsTheSongPosition) {
  struct Case {
    int32_t mode;
    float freq, sync, phase;
    double position;
    float out;
  };
  const Case kCases[] = {
      {0, 0.0f, 1.0f, 0.0f, 2.25, 1.0f},  // Sin at a quarter cycle
      {0, 0.0f, 1.0f, 0.0f, 0.0, 0.5f},
      {kSawUp, 1.0f, 1.0f, 0.0f, 3.0, 0.5f},  // one cycle per two beats
      {kSawUp, 0.0f, 0.0f, 0.0f, 1.0, 0.5f},  // "Freq" mode: 1 turn per second of song time
      {kSawUp, 0.0f, 1.0f, 0.5f, 0.0, 0.5f},
      {kSawUp, 0.0f, 1.0f, 1.5f, 0.0, 0.5f},  // 1.5 acts as 0.5
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.position);
    auto h = MakeHarness(new VLFOPhase());
    h->SetControl("Mode", c.mode);
    h->SetControl("Freq", c.freq);
    h->SetControl("Sync", c.sync);
    h->SetAllVoicesControl(VLFOPhase::kPhase, c.phase);
    h->Context()->songPosition = c.position;
    EXPECT_NEAR(h->Render(64, 64).LastControl(0), c.out, 1e-5f);
  }
}

TEST(LFOPhaseKernel, AJumpOfMoreThanHalfACycleDrawsANewValue) {
  LFOPhaseState s;
  LFOPhaseInputs in;
  in.mode = 9;
  const float first = ProcessLFOPhase(s, in, 64, 0.6, 0.5f, 2.0f);  // phase 0.6: a new cycle
  EXPECT_EQ(ProcessLFOPhase(s, in, 64, 0.3, 0.5f, 2.0f), first);    // back by 0.3
  EXPECT_NE(ProcessLFOPhase(s, in, 64, 0.9, 0.5f, 2.0f), first);    // on by 0.6
}

// --- Swing LFOs --------------------------------------------------------------------------------

TEST(AsymCurve, PassesHalfWayWhereTheAsymmetryAsks) {
  struct Case {
    float asym, k;
  };
  const Case kCases[] = {{0.5f, 3.5165f}, {-0.5f, -3.5165f}, {1.0f, 98.96f}, {-1.0f, -98.96f}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.asym);
    const float k = SolveAsymCurve(c.asym, 1e-6f);
    EXPECT_NEAR(k, c.k, std::fabs(c.k) * 2e-3f);
  }
  const float k = SolveAsymCurve(0.5f, 1e-6f);
  const double bend = (std::pow(2.0, k * 0.75) - 1.0) / (std::pow(2.0, k) - 1.0);
  EXPECT_NEAR(bend, 0.5, 0.005);
  const double middle = (std::pow(2.0, k * 0.5) - 1.0) / (std::pow(2.0, k) - 1.0);
  EXPECT_NEAR(middle, 0.228, 0.002);
}

// Fraction of samples with the gate output high and the length of each cycle, one sample per
// block.
struct GateRun {
  std::vector<int32_t> highs, lengths;
};
GateRun RunSwing(float swing, float asym, int32_t samples) {
  LFOSwingState s;
  ResetLFOSwing(s);
  LFOSwingInputs in;
  in.swing = swing;
  in.asym = asym;
  in.freq = -2.0f;  // 8 cycles per second at 120 BPM
  GateRun run;
  int32_t high = 0, length = 0;
  float last = 0.0f;
  for (int32_t i = 0; i < samples; ++i) {
    const LFOSwingOutputs out = ProcessLFOSwing(s, in, 1, 1.0f / kRate, 2.0f);
    if (out.gate > last && length > 0) {
      run.highs.push_back(high);
      run.lengths.push_back(length);
      high = length = 0;
    }
    high += out.gate > 0.5f;
    ++length;
    last = out.gate;
  }
  return run;
}

TEST(LFOSwingKernel, SwingAndAsymShapeTheCycles) {
  const float kCycle = kRate / 8.0f;  // 5512.5 samples
  struct Case {
    float swing, asym, firstLength, secondLength, highShare;
  };
  const Case kCases[] = {
      {0.0f, 0.0f, kCycle, kCycle, 0.5f},
      {1.0f, 0.0f, 1.5f * kCycle, 0.5f * kCycle, 0.5f},    // 3:1
      {-1.0f, 0.0f, 0.5f * kCycle, 1.5f * kCycle, 0.5f},   // 1:3
      {3.0f, 0.0f, 1.99f * kCycle, 0.01f * kCycle, 0.5f},  // limited to a = 0.99
      {0.0f, 0.5f, kCycle, kCycle, 0.75f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "Swing " << c.swing << " Asym " << c.asym);
    const GateRun run = RunSwing(c.swing, c.asym, 8 * static_cast<int32_t>(kCycle));
    ASSERT_GE(run.lengths.size(), 5u);
    // Cycles alternate first / second of a pair; the run starts with a first cycle.
    EXPECT_NEAR(run.lengths[1], c.secondLength, 2.0f);
    EXPECT_NEAR(run.lengths[2], c.firstLength, 2.0f);
    EXPECT_NEAR(static_cast<float>(run.highs[2]) / run.lengths[2], c.highShare, 0.01f);
  }
}

TEST(LFOSwingKernel, StraightWithoutAsymmetry) {
  // With "Asym" 0 the bent phase is the cycle phase itself: Saw-Up outputs it.
  LFOSwingState s;
  ResetLFOSwing(s);
  LFOSwingInputs in;
  in.mode = kSawUp;
  in.freq = -2.0f;
  for (int i = 1; i <= 40; ++i) {
    const float out = ProcessLFOSwing(s, in, 64, 1.0f / kRate, 2.0f).out;
    EXPECT_NEAR(out, std::fmod(i * 64.0f * 8.0f / kRate, 1.0f), 1e-4f) << i;
  }
}

TEST(LFOSwingKernel, HoldModesDrawTwicePerCycle) {
  LFOSwingState s;
  ResetLFOSwing(s);
  LFOSwingInputs in;
  in.mode = 12;
  in.freq = -2.0f;
  std::vector<float> values;
  for (int i = 0; i < 2 * 5512 / 16; ++i) {  // two cycles in blocks of 16
    const float v = ProcessLFOSwing(s, in, 16, 1.0f / kRate, 2.0f).out;
    if (values.empty() || v != values.back()) values.push_back(v);
  }
  EXPECT_EQ(values.size(), 4u);  // halves of two cycles (the first boundary at the start)
}

struct DRRun {
  LFOSwingDRState s;
  LFOSwingDRInputs in;
  LFOSwingDROutputs Step(int32_t frames = 64) {
    return ProcessLFOSwingDR(s, in, frames, 1.0f / kRate, 2.0f);
  }
};

TEST(LFOSwingDRKernel, DelayThenRiseAfterARestart) {
  DRRun r;
  ResetLFOSwingDR(r.s);
  r.in.mode = 8;  // square: v = +-0.5 x level
  r.in.delay = 0.0f;
  r.in.rise = 0.0f;  // a quarter note each: 22050 samples at 120 BPM
  r.in.gate = 1.0f;
  EXPECT_EQ(r.Step().gate, 0.0f);  // the restart block closes the gate output
  for (int i = 1; i < 344; ++i) ASSERT_EQ(r.Step().out, 0.0f) << i;  // 22016 samples
  r.Step();
  r.Step();
  // Half-way through the rise the level is about a half.
  for (int i = 0; i < 170; ++i) r.Step();
  EXPECT_NEAR(std::fabs(r.Step().out), 0.5f, 0.01f);
  for (int i = 0; i < 200; ++i) r.Step();
  EXPECT_NEAR(std::fabs(r.Step().out), 1.0f, 1e-6f);
}

TEST(LFOSwingDRKernel, DefaultDelayAndRiseGiveFullLevelAtOnce) {
  DRRun r;
  ResetLFOSwingDR(r.s);
  r.in.mode = 8;
  EXPECT_FLOAT_EQ(r.Step().out, 1.0f);
}

TEST(LFOSwingDRKernel, HoldDrawsOncePerCycleAndOnEveryRestart) {
  DRRun r;
  ResetLFOSwingDR(r.s);
  r.in.mode = 12;
  r.in.freq = -2.0f;  // 5512.5 samples per cycle
  int32_t draws = 0;
  float last = r.s.history[0];
  auto step = [&] {
    r.Step(16);
    if (r.s.history[0] != last) ++draws;
    last = r.s.history[0];
  };
  for (int i = 0; i < 2 * 5512 / 16 - 2; ++i) step();
  EXPECT_EQ(draws, 2);  // at the start and at the first wrap, not at the half-way points
  r.in.gate = 1.0f;
  step();
  EXPECT_EQ(draws, 3);  // a restart draws even in the middle of a cycle
}

TEST(LFOSwingDRKernel, StabAndRampGlideBetweenHistoryValues) {
  for (const int32_t mode : {9, 15}) {
    DRRun r;
    ResetLFOSwingDR(r.s);
    r.in.mode = static_cast<float>(mode);
    r.in.freq = -2.0f;
    r.Step(64);             // first draw at the start
    r.s.history[0] = 0.2f;  // newest
    r.s.history[1] = -0.3f;
    const float start = r.Step(1).out;
    for (int i = 0; i < 5400; ++i) r.Step(1);
    const float end = r.Step(1).out;
    SCOPED_TRACE(mode);
    if (mode == 9) {
      EXPECT_NEAR(start, 0.4f, 0.02f);
      EXPECT_NEAR(end, -0.6f, 0.02f);
    } else {
      EXPECT_NEAR(start, -0.6f, 0.02f);
      EXPECT_NEAR(end, 0.4f, 0.02f);
    }
  }
}

TEST_F(LFOModules, SwingDRFollowsTheNoteOrTheConnectedGate) {
  auto h = MakeHarness(new VLFOSwingDR());
  h->SetControl("Mode", 8);
  // Not connected, no MIDI root: the note gate reads 0, the LFO runs from its reset.
  EXPECT_EQ(h->Render(64, 64).LastControl(VLFOSwingDR::kGateOut), 1.0f);
  // Connected: its rise restarts the LFO, whose restart block closes the gate output.
  h->SetAllVoicesControl(VLFOSwingDR::kGate, 1.0f);
  EXPECT_EQ(h->Render(64, 64).LastControl(VLFOSwingDR::kGateOut), 0.0f);
  EXPECT_EQ(h->Render(64, 64).LastControl(VLFOSwingDR::kGateOut), 1.0f);
}

TEST_F(LFOModules, SwingDRMonoDrivesEveryVoiceFromVoiceZero) {
  auto h = MakeHarness(new VLFOSwingDR(), 120.0f, 3);
  h->SetControl("Mode", kSawUp);
  h->SetControl("Mono", 1.0f);
  h->SetVoiceControl(1, VLFOSwingDR::kPhase, 0.5f);  // would differ if it ran by itself
  h->Render(640, 64);
  h->Context()->songGate = 1.0f;  // the transport starts: voice 0 restarts
  const auto out = h->Render(64, 64);
  for (int32_t v = 1; v < 3; ++v) {
    for (int32_t o = 0; o < VLFOSwingDR::kOutputs; ++o) {
      EXPECT_EQ(out.LastControl(o, v), out.LastControl(o, 0)) << "voice " << v << " out " << o;
    }
  }
  EXPECT_EQ(out.LastControl(VLFOSwingDR::kGateOut, 0), 0.0f);
}

TEST_F(LFOModules, SwingDRPlotUsesAnExistingVoice) {
  for (const int32_t lastVoice : {0, -1, 3, 1000}) {
    auto h = MakeHarness(new VLFOSwingDR(), 120.0f, 3);
    h->SetControl("Mode", 12);  // hold: shows the history
    auto* node = static_cast<VLFOSwingDR*>(h->Node());
    node->GetKernelVoice(0)->GetState().history[0] = 0.6f;
    h->Context()->lastVoice = lastVoice;
    VFoundation::VArray2<float> plot(2, 128);
    ASSERT_TRUE(node->RenderPlot(&plot)) << lastVoice;
    EXPECT_FLOAT_EQ(plot(0, 64), 0.5f);
    EXPECT_FLOAT_EQ(plot(1, 0), 0.8f) << lastVoice;  // (0.6 + 1) / 2, newest cycle first
  }
}

TEST_F(LFOModules, SwingDRPlotShowsFourCyclesOfTheShape) {
  auto h = MakeHarness(new VLFOSwingDR());
  h->SetControl("Mode", 8);  // square: high in the first half of each cycle
  VFoundation::VArray2<float> plot(2, 128);
  ASSERT_TRUE(h->Node()->RenderPlot(&plot));
  int32_t rises = 0;
  for (int32_t i = 1; i < 128; ++i) rises += plot(1, i) > plot(1, i - 1);
  EXPECT_EQ(rises, 3);  // four cycles: three rises after the first
  VFoundation::VArray2<float> small(1, 4);
  EXPECT_FALSE(h->Node()->RenderPlot(&small));
}

TEST_F(LFOModules, LFOPlotShowsTwoCyclesOfItsShape) {
  struct Case {
    int32_t mode;
    float phase;
    int32_t rises;  // columns where the picture steps up sharply (more than 0.2)
    float first;    // the first column's y
  };
  const Case cases[] = {
      {6, 0.0f, 0, 0.05f},   // saw up: two ramps, the jump between them goes down
      {8, 0.0f, 1, 0.95f},   // square: high first, one rise into the second cycle
      {8, 0.5f, 2, 0.05f},   // started half a cycle on: low first
      {0, 0.0f, 0, 0.5f},    // sine: smooth, from the middle
      {9, 0.0f, 3, 0.77f},   // held random: a fixed run of eight held values
      {12, 0.0f, 0, 0.77f},  // ramped random: the same values, ramped
  };
  for (const Case& c : cases) {
    auto h = MakeHarness(new VLFO());
    h->SetControl("Mode", static_cast<float>(c.mode));
    h->SetControl("Phase", c.phase);
    h->Render(64, 64);
    VFoundation::VArray2<float> plot(2, 128);
    ASSERT_TRUE(h->Node()->HasPlot());
    ASSERT_TRUE(h->Node()->RenderPlot(&plot)) << c.mode;
    int32_t rises = 0;
    for (int32_t i = 0; i < 128; ++i) {
      EXPECT_GE(plot(1, i), 0.0f) << c.mode;
      EXPECT_LE(plot(1, i), 1.0f) << c.mode;
      if (i > 0) rises += plot(1, i) - plot(1, i - 1) > 0.2f;
    }
    EXPECT_EQ(rises, c.rises) << "mode " << c.mode << " phase " << c.phase;
    EXPECT_NEAR(plot(1, 0), c.first, 0.02f) << "mode " << c.mode << " phase " << c.phase;
    EXPECT_FLOAT_EQ(plot(0, 127), 1.0f);
  }
  VFoundation::VArray2<float> small(1, 4);
  auto* lfo = new VLFO();
  EXPECT_FALSE(lfo->RenderPlot(&small));
  lfo->Release();
}

// --- Every input, extreme values ---------------------------------------------------------------

template <class Module>
void ExpectFiniteAndInRange(float lo, float hi, int32_t output) {
  const float kValues[] = {-1e30f,  -100.0f, -9.0f, -1.0f, 0.0f,
                           0.49f,   1.0f,    3.0f,  1e30f, std::numeric_limits<float>::quiet_NaN(),
                           INFINITY};
  for (int32_t input = 0; input < Module().GetControlInCount(); ++input) {
    for (const float value : kValues) {
      auto h = MakeHarness(new Module());
      h->SetAllVoicesControl(input, value);
      const auto out = h->RenderBlocks(std::vector<int32_t>{1, 64, 512, 3, 64});
      for (const float v : out.control[output][0]) {
        ASSERT_TRUE(v >= lo && v <= hi) << "input " << input << " = " << value << ": " << v;
      }
    }
  }
}

TEST_F(LFOModules, OutputsStayInRangeForAnyInput) {
  ExpectFiniteAndInRange<VLFO>(-0.5f, 1.5f, 0);
  ExpectFiniteAndInRange<VLFOPhase>(-0.5f, 1.5f, 0);
  ExpectFiniteAndInRange<VLFOSwing>(-0.5f, 1.5f, 0);
  ExpectFiniteAndInRange<VLFOSwing>(0.0f, 1.0f, 1);
  ExpectFiniteAndInRange<VLFOSwingDR>(-2.0f, 2.0f, VLFOSwingDR::kOut);
  ExpectFiniteAndInRange<VLFOSwingDR>(-0.5f, 1.5f, VLFOSwingDR::kOutUni);
  ExpectFiniteAndInRange<VLFOSwingDR>(0.0f, 1.0f, VLFOSwingDR::kGateOut);
}

TEST_F(LFOModules, ConvertersReadNoteTextsAndFollowSync) {
  VLFOSwingDR node;
  EXPECT_FLOAT_EQ(node.GetControlIn(VLFOSwingDR::kFreq)->GetValue(), 0.0f);
  EXPECT_FLOAT_EQ(node.GetControlIn(VLFOSwingDR::kFreq)->GetMinimum(), 6.0f);
  EXPECT_FLOAT_EQ(node.GetControlIn(VLFOSwingDR::kFreq)->GetMaximum(), -5.0f);
  EXPECT_FLOAT_EQ(node.GetControlIn(VLFOSwingDR::kDelay)->GetValue(), -9.0f);
  VLFO lfo;
  auto* copy = static_cast<VLFO*>(lfo.Copy());
  EXPECT_EQ(copy->GetControlIn(VLFO::kFreq)->GetValueSource(),
            copy->GetControlIn(VLFO::kSync)->GetValuePtr());
  copy->Release();
}

}  // namespace
}  // namespace VDSP
