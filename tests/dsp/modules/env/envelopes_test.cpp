// The envelope family: segment shapes, breakpoint curves and their cursor, and every envelope
// module driven block by block through its node.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/engine/song_info.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/env/envelopes.h"

namespace VDSP {
namespace {

// --- driving a module block by block through the module harness -----------------------------

class EnvTest : public ::testing::Test {
 protected:
  // Fills the shared lookup tables once, before the first test of the suite. Several tests call
  // the shape functions directly, with no module or harness that could have prepared anything for
  // them.
  static void SetUpTestSuite() { InitSharedTables(); }
  // gtest builds a new fixture for each test, so this scope opens before a test's body and closes
  // after the rigs local to that body are gone.
  harness::SharedBuffersScope m_buffers;
};

// One voice of a module at a given rate and block length, 120 BPM. Block() renders one block
// and answers "EnvOut" (the last sample of the block for audio-rate modules).
class Rig {
 public:
  // The block length is also the largest block the harness is told of, so Block() renders in one
  // piece. The rig takes the node over: tests never release a node handed to a Rig, while nodes
  // used without one are released by hand.
  Rig(VDSPNode* node, float rate = 44100.0f, int32_t frames = 64)
      : m_harness(
            node,
            harness::HarnessSettings{.sampleRate = rate, .maxBlockFrames = frames, .voices = 1}),
        m_frames(frames) {
    // The tests' beat arithmetic rests on this tempo: at 120 BPM one beat is 0.5 s, so a duration
    // of 0.5 beats is 0.25 s.
    SongInfoSetter(m_harness.Context()).SetTempo(120.0f);
  }

  harness::ModuleHarness& Harness() { return m_harness; }
  VDSPNode* Node() const { return m_harness.Node(); }
  SongInfo* Context() const { return m_harness.Context(); }
  int32_t Frames() const { return m_frames; }
  // Block(), Samples() and Out() branch on this. A module with audio outputs is read from its
  // rendered samples, any other from the control value left at the end of the block.
  bool Audio() const { return Node()->GetAudioOutCount() > 0; }

  // The check makes a misspelt or renamed input fail the test; otherwise the knob would stay at
  // its default and the test could pass for the wrong reason.
  void Set(const char* name, float value) {
    EXPECT_TRUE(m_harness.SetControl(name, value)) << "no input " << name;
  }
  // Advances the voice by one block, so each call moves time on and two calls never read the same
  // moment. Output 1 is the envelope and output 0 the input times the envelope. The rendering is
  // kept in m_last so that Samples() and Out() speak of this same block. It also fails the test if
  // the block allocated memory.
  float Block() {
    m_last = m_harness.Render(m_frames, m_frames);
    EXPECT_EQ(m_last.allocations, 0) << Node()->GetClassID();
    return Audio() ? m_last.Audio(1).back() : m_last.LastControl(1);
  }
  // The envelope's samples of the last block (empty for control-rate modules).
  std::vector<float> Samples() const { return Audio() ? m_last.Audio(1) : std::vector<float>{}; }
  // Reads output 0 of the block rendered last, without rendering: call Block() first.
  float Out() const { return Audio() ? m_last.Audio(0).back() : m_last.LastControl(0); }

 private:
  harness::ModuleHarness m_harness;
  int32_t m_frames;
  harness::Rendered m_last;
};

// --- segment shapes ------------------------------------------------------------------------

TEST_F(EnvTest, CurveExponentFollowsItsScale) {
  // A curve of 0 gives a tiny exponent and not 0, and its sign follows the sign of the zero: 0.0
  // gives -0.000043 and -0.0 gives +0.000043. The case of 3.0 expects the value of 1.0, so curves
  // beyond the range are held at its end.
  const struct {
    float curve, k, tolerance;
  } cases[] = {{0.0f, -0.000043f, 1e-6f}, {0.5f, -9.297f, 0.02f}, {1.0f, -38.7f, 0.1f},
               {-1.0f, 38.7f, 0.1f},      {3.0f, -38.7f, 0.1f},   {-0.0f, 0.000043f, 1e-6f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(EnvCurveExponent(c.curve), c.k, c.tolerance) << "curve " << c.curve;
  }
  // A NaN curve must still give a finite exponent, since a NaN here would spread into the output
  // of the envelope.
  EXPECT_TRUE(std::isfinite(EnvCurveExponent(NAN)));
}

TEST_F(EnvTest, ShapePhaseBendsTheTimeAxis) {
  // A cosness of 1 bends the phase to (1 - cos(pi x)) / 2, so 0.25 becomes (1 - 0.7071) / 2 =
  // 0.1464. A cosness of -1 is the inverse bend, acos(1 - 2x) / pi, so 0.25 becomes 1/3. The
  // points 0, 0.5 and 1 stay where they are.
  const struct {
    float x, cosness, expected;
  } cases[] = {{0.25f, 0.0f, 0.25f}, {0.25f, 1.0f, 0.1464f}, {0.25f, -1.0f, 0.3333f},
               {0.0f, 1.0f, 0.0f},   {0.5f, -1.0f, 0.5f},    {1.0f, 0.7f, 1.0f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(EnvShapePhase(c.x, c.cosness), c.expected, 2e-4f)
        << "x " << c.x << " cosness " << c.cosness;
  }
}

TEST_F(EnvTest, SegmentEndsExactlyAtItsTargetAndHonoursTheLimits) {
  // The arguments are start level, end level, curve, cosness and phase. For curves strictly
  // between -1 and 1 the phases 0 and 1 must give the two levels themselves, or the joints between
  // neighbouring segments would click.
  for (float curve : {-0.9f, -0.3f, 0.0f, 0.4f, 0.95f}) {
    EXPECT_NEAR(EnvSegmentValue(0.2f, 0.8f, curve, 0.3f, 1.0f), 0.8f, 1e-5f) << curve;
    EXPECT_NEAR(EnvSegmentValue(0.2f, 0.8f, curve, 0.3f, 0.0f), 0.2f, 1e-5f) << curve;
  }
  // At the limits a segment becomes a step: a curve of 1 is at its end level already at phase
  // 0.01, a curve of -1 is still at its start level at phase 0.99.
  EXPECT_FLOAT_EQ(EnvSegmentValue(0.2f, 0.8f, 1.0f, 0.0f, 0.01f), 0.8f);
  EXPECT_FLOAT_EQ(EnvSegmentValue(0.2f, 0.8f, -1.0f, 0.0f, 0.99f), 0.2f);
  // A positive curve moves fast first, a negative one slowly.
  EXPECT_GT(EnvSegmentValue(0.0f, 1.0f, 0.5f, 0.0f, 0.25f), 0.5f);
  EXPECT_LT(EnvSegmentValue(0.0f, 1.0f, -0.5f, 0.0f, 0.25f), 0.1f);
}

TEST_F(EnvTest, StageCoefficientIsOneMinusExpOfMinus22Steps) {
  // The tolerance is relative, 0.3 percent of the expected coefficient, so small steps are held as
  // strictly as large ones. For a step of 1 the coefficient is 1 - e^(-2.2) = 0.889 and may be off
  // by about 0.0027.
  for (float step : {0.001f, 0.01f, 0.1f, 0.5f, 1.0f}) {
    // Within the fast power of two's accuracy.
    EXPECT_NEAR(env::StageCoefficient(step), 1.0f - std::exp(-2.2f * step),
                3e-3f * (1.0f - std::exp(-2.2f * step)))
        << step;
  }
}

TEST_F(EnvTest, SelectorPicksModesByQuarterBoundaries) {
  // Mode n begins a quarter below n, as floor(x + 0.25) would give: 0.74 is still mode 0 and 0.75
  // is mode 1. Values outside are held in 0 .. 2, and NaN picks mode 0, so the result can always
  // index one of the three modes.
  const struct {
    float x;
    int32_t mode;
  } cases[] = {{0.0f, 0},  {0.74f, 0}, {0.75f, 1}, {1.0f, 1}, {1.74f, 1},
               {1.75f, 2}, {5.0f, 2},  {-3.0f, 0}, {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(env::Select(c.x, 3), c.mode) << c.x;
}

// --- breakpoint curves -----------------------------------------------------------------------

VFoundation::VObjectRef<VEnvCommon> MakeCurve(std::initializer_list<float> durations) {
  // Builds a curve from durations alone; the levels climb by 0.25 per point, so point 0 is at 0.25
  // and point 1 at 0.5. Attach takes over the reference that new returned, so the curve goes away
  // with the last VObjectRef to it.
  VFoundation::VObjectRef<VEnvCommon> curve;
  curve.Attach(new VEnvCommon());
  float level = 0.0f;
  for (float d : durations) curve->AddPoint(level += 0.25f, 0.0f, 0.0f, d);
  return curve;
}

TEST_F(EnvTest, PointTimesAreRunningSumsOfDurations) {
  auto curve = MakeCurve({1.0f, 2.0f, 3.0f});
  EXPECT_FLOAT_EQ(curve->GetPoint(0)->m_startTime, 0.0f);
  EXPECT_FLOAT_EQ(curve->GetPoint(1)->m_startTime, 1.0f);
  EXPECT_FLOAT_EQ(curve->GetPoint(2)->m_startTime, 3.0f);
  EXPECT_FLOAT_EQ(curve->GetTotalTime(), 6.0f);
}

TEST_F(EnvTest, EmptyAndSinglePointCurvesStayConsistent) {
  // With no points there is no valid index, yet each search rule answers 0 and a loop of 3 to 5
  // collapses to 0 to 0. A caller must therefore check the point count before it uses such an
  // index.
  auto empty = MakeCurve({});
  EXPECT_EQ(empty->GetTotalTime(), 0.0f);
  for (int32_t rule : {0, 1, 2}) EXPECT_EQ(empty->FindPoint(3.0f, rule), 0);
  empty->SetLoop(1, 3, 5);
  EXPECT_EQ(empty->GetLoopStart(), 0);
  EXPECT_EQ(empty->GetLoopEnd(), 0);

  // A curve that has a point keeps at least one: removing the last is refused, and counts of 0 or
  // -4 are raised to 1. The loop end is held at the last index, here 0.
  auto one = MakeCurve({1.0f});
  EXPECT_FALSE(one->RemovePoint(0));
  one->SetPointCount(0);
  EXPECT_EQ(one->GetPointCount(), 1);
  one->SetPointCount(-4);
  EXPECT_EQ(one->GetPointCount(), 1);
  one->SetLoop(0, 2, 7);
  EXPECT_EQ(one->GetLoopEnd(), 0);
}

TEST_F(EnvTest, SetLoopClampsModeAndOrdersIndices) {
  auto curve = MakeCurve({1, 1, 1, 1});
  // The mode 7 is held at the largest, 4. The indices 5 and 2 come back ordered and held at the
  // last point of four: start 2, end 3.
  curve->SetLoop(7, 5, 2);
  EXPECT_EQ(curve->GetLoopMode(), 4);
  EXPECT_EQ(curve->GetLoopStart(), 2);
  EXPECT_EQ(curve->GetLoopEnd(), 3);
  curve->SetLoop(3, 0, 1);
  EXPECT_TRUE(curve->IsSustain());
  // Mode 3 sustains, and a negative mode is held at 0, which does not. The sustain flag follows
  // the mode given last.
  curve->SetLoop(-3, 0, 1);
  EXPECT_EQ(curve->GetLoopMode(), 0);
  EXPECT_FALSE(curve->IsSustain());
}

TEST_F(EnvTest, RemovingPointsKeepsTheLoopOnItsPoints) {
  const struct {
    int32_t remove, loopStart, loopEnd;
  } cases[] = {{0, 1, 2},  // below the loop: both follow
               {2, 2, 2},  // the loop end itself: the index now names the next point
               {4, 2, 3},  // after the loop: unchanged
               {1, 1, 2}};
  // The loop starts out as 2 to 3. An index above the removed point drops by one, and an equal one
  // stays and so names the point that followed: removing 0 gives 1 to 2, removing 2 gives 2 to 2,
  // and removing 4 changes nothing. Each removal takes one time unit, so the total goes from 5 to
  // 4.
  for (const auto& c : cases) {
    auto curve = MakeCurve({1, 1, 1, 1, 1});
    curve->SetLoop(0, 2, 3);
    ASSERT_TRUE(curve->RemovePoint(c.remove));
    EXPECT_EQ(curve->GetLoopStart(), c.loopStart) << "removing " << c.remove;
    EXPECT_EQ(curve->GetLoopEnd(), c.loopEnd) << "removing " << c.remove;
    EXPECT_FLOAT_EQ(curve->GetTotalTime(), 4.0f);
  }
  // Here the loop end is the removed last point, so no following point can take over its index; it
  // falls back to the new last index, 1. An index beyond the curve is refused.
  auto last = MakeCurve({1, 1, 1});
  last->SetLoop(0, 1, 2);
  ASSERT_TRUE(last->RemovePoint(2));
  EXPECT_EQ(last->GetLoopEnd(), 1);
  EXPECT_FALSE(last->RemovePoint(7));
}

TEST_F(EnvTest, FindPointRules) {
  // Rule 1 finds the point whose segment holds the time (1.5 lies in 1 .. 3, so point 1). Rule 0
  // finds the one after it, held at the last point (5.0 lies in point 2 and stays there). Rule 2
  // finds the nearest end time: 1.9 is 0.9 from the end at 1 and 1.1 from the end at 3, so point
  // 0. Times before the curve count as lying in point 0.
  auto curve = MakeCurve({1.0f, 2.0f, 3.0f});  // starts 0, 1, 3; ends 1, 3, 6
  const struct {
    float time;
    int32_t rule, index;
  } cases[] = {
      {-1.0f, 1, 0}, {-1.0f, 0, 1}, {1.5f, 1, 1}, {1.5f, 0, 2},
      {5.0f, 0, 2},  {2.0f, 2, 1},  // midway between the end times 1 and 3: the later is kept
      {1.9f, 2, 0},  {2.1f, 2, 1},  {4.4f, 2, 1}, {4.6f, 2, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(curve->FindPoint(c.time, c.rule), c.index) << c.time << " rule " << c.rule;
  }
}

TEST_F(EnvTest, CopiedCurveOwnsItsPoints) {
  auto curve = MakeCurve({1.0f, 2.0f});
  curve->SetLoop(1, 0, 1);
  curve->SetTempoSync(true);
  VFoundation::VObjectRef<VEnvCommon> copy;
  // Copy hands its caller a reference of its own, which Attach takes over. The points must be
  // copied too: were they shared, writing 0.9 through the copy would change the level 0.25 of the
  // source.
  copy.Attach(static_cast<VEnvCommon*>(curve->Copy()));
  copy->GetPoint(0)->m_level = 0.9f;
  EXPECT_FLOAT_EQ(curve->GetPoint(0)->m_level, 0.25f);
  EXPECT_EQ(copy->GetLoopMode(), 1);
  EXPECT_TRUE(copy->IsSustain());
  EXPECT_TRUE(copy->IsTempoSync());
  EXPECT_EQ(copy->GetPointCount(), 2);
}

using harness::ReadXML;
using harness::WriteXML;

TEST_F(EnvTest, CurveXmlRoundTrips) {
  auto curve = MakeCurve({0.5f, 0.25f, 2.0f});
  curve->GetPoint(1)->m_curve = -0.4f;
  curve->GetPoint(2)->m_cosness = 0.7f;
  // The loop and flags are set to values the checks below can tell apart. Time snap is never
  // touched, so reading it back as true while level snap is false shows that the two flags are
  // stored separately.
  curve->SetLoop(3, 1, 2);
  curve->SetTempoSync(true);
  curve->SetLevelSnap(false);
  const std::string xml = WriteXML(curve);
  EXPECT_NE(xml.find("envpoints"), std::string::npos);

  VFoundation::VObjectRef<VEnvCommon> read;
  read.Attach(new VEnvCommon());
  ASSERT_TRUE(ReadXML(xml, read));
  ASSERT_EQ(read->GetPointCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(read->GetPoint(i)->m_level, curve->GetPoint(i)->m_level);
    EXPECT_FLOAT_EQ(read->GetPoint(i)->m_curve, curve->GetPoint(i)->m_curve);
    EXPECT_FLOAT_EQ(read->GetPoint(i)->m_cosness, curve->GetPoint(i)->m_cosness);
    EXPECT_FLOAT_EQ(read->GetPoint(i)->m_duration, curve->GetPoint(i)->m_duration);
  }
  EXPECT_FLOAT_EQ(read->GetTotalTime(), 2.75f);
  EXPECT_EQ(read->GetLoopMode(), 3);
  EXPECT_EQ(read->GetLoopStart(), 1);
  EXPECT_EQ(read->GetLoopEnd(), 2);
  EXPECT_TRUE(read->IsSustain());
  EXPECT_TRUE(read->IsTempoSync());
  EXPECT_TRUE(read->IsTimeSnap());
  EXPECT_FALSE(read->IsLevelSnap());
  // Writing the curve that was read must give the same text again, which also covers stored fields
  // that the checks above do not name.
  EXPECT_EQ(WriteXML(read), xml);
}

TEST_F(EnvTest, ReadingClampsTheLoopAndAcceptsFlagsInAnyCase) {
  const std::string xml =
      "<root><VEnvCommon loop_mode=\"9\" loop_start=\"0\" loop_end=\"12\" tempo_sync=\"YES\">"
      "<VObjectArray name=\"envpoints\" count=\"2\">"
      "<VEnvPoint level=\"1\" duration=\"1\"/><VEnvPoint level=\"0\" duration=\"2\"/>"
      "</VObjectArray></VEnvCommon></root>";
  VFoundation::VObjectRef<VEnvCommon> read;
  read.Attach(new VEnvCommon());
  ASSERT_TRUE(ReadXML(xml, read));
  // Out-of-range loop values in a file are brought into range: mode 9 becomes 4 and loop end 12
  // becomes 1, the last of the two points. The point times are rebuilt from the durations, 1 + 2 =
  // 3.
  EXPECT_EQ(read->GetPointCount(), 2);
  EXPECT_EQ(read->GetLoopMode(), 4);
  EXPECT_EQ(read->GetLoopEnd(), 1);
  EXPECT_TRUE(read->IsTempoSync());
  EXPECT_FLOAT_EQ(read->GetTotalTime(), 3.0f);
}

// --- cursor ----------------------------------------------------------------------------------

TEST_F(EnvTest, EmptyStoredCurveThenGateGivesSilence) {
  // A curve cannot be emptied through SetPointCount, but assigning an empty curve empties it, so
  // voices must cope with zero points. The curve is emptied before the rig is built, so the voice
  // never sees the default points.
  VEnvMultistage* node = new VEnvMultistage();
  node->GetCurve()->SetPointCount(0);  // keeps one point: empty it the way a file can
  while (node->GetCurve()->GetPointCount() > 0) {
    VFoundation::VObjectRef<VEnvCommon> empty;
    empty.Attach(new VEnvCommon());
    *node->GetCurve() = *empty;
  }
  Rig rig(node);
  rig.Set("Gate", 1.0f);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(rig.Block(), 0.0f);
  rig.Set("Gate", 0.0f);
  EXPECT_EQ(rig.Block(), 0.0f);

  // The sequencer has two ways into its curve, a step and a rewind by "Gate". With no points both
  // must give 0 and not index the empty array.
  VEnvSequence* sequence = new VEnvSequence();
  {
    VFoundation::VObjectRef<VEnvCommon> empty;
    empty.Attach(new VEnvCommon());
    *sequence->GetCurve() = *empty;
  }
  Rig seq(sequence);
  seq.Set("GateStep", 1.0f);
  EXPECT_EQ(seq.Block(), 0.0f);
  seq.Set("Gate", 1.0f);
  EXPECT_EQ(seq.Block(), 0.0f);
}

TEST_F(EnvTest, BrokenStoredDurationsPlayAsZero) {
  // A negative and a NaN duration, as a hand-edited file can hold.
  const std::string xml =
      "<root><VEnvMultistage><VEnvCommon name=\"env\" loop_mode=\"4\">"
      "<VObjectArray name=\"envpoints\" count=\"3\">"
      "<VEnvPoint level=\"0.5\" duration=\"-2\"/><VEnvPoint level=\"0.25\" duration=\"nan\"/>"
      "<VEnvPoint level=\"1\" duration=\"0.01\"/>"
      "</VObjectArray></VEnvCommon></VEnvMultistage></root>";
  auto* node = new VEnvMultistage();
  ASSERT_TRUE(ReadXML(xml, node));
  ASSERT_EQ(node->GetCurve()->GetPointCount(), 3);
  // Tempo sync is turned off so that the durations count as seconds; the last point then lasts
  // 0.01 s, about 7 blocks of 64 frames at 44.1 kHz.
  node->GetCurve()->SetTempoSync(false);
  Rig rig(node);
  rig.Set("Gate", 1.0f);
  const float levels[] = {0.5f, 0.25f};
  // A point of no duration still takes one block, showing its own level: the first block gives 0.5
  // for the negative duration and the second 0.25 for the NaN one. Were NaN kept as a duration, it
  // could spoil the cursor's time for good.
  for (float level : levels) EXPECT_FLOAT_EQ(rig.Block(), level);
  float last = 0.0f;
  // Twenty blocks are well past the 7 that the third point needs, so the output must have come to
  // rest at its level 1, with a finite value in each block on the way.
  for (int32_t b = 0; b < 20; ++b) {
    last = rig.Block();
    ASSERT_TRUE(std::isfinite(last));
  }
  EXPECT_FLOAT_EQ(last, 1.0f);
}

TEST_F(EnvTest, ForeignElementsAmongStoredPointsAreDropped) {
  const std::string xml =
      "<root><VEnvCommon loop_mode=\"1\" loop_end=\"1\">"
      "<VObjectArray name=\"envpoints\" count=\"3\">"
      "<VEnvPoint level=\"1\" duration=\"1\"/><VEnvCommon/><VEnvPoint duration=\"2\"/>"
      "</VObjectArray></VEnvCommon></root>";
  VFoundation::VObjectRef<VEnvCommon> read;
  read.Attach(new VEnvCommon());
  ASSERT_TRUE(ReadXML(xml, read));
  // The stored count of 3 includes an element that is no point. It is dropped and the rest close
  // up, so the loop end 1 still names a point and the total is 1 + 2 = 3.
  ASSERT_EQ(read->GetPointCount(), 2);
  EXPECT_FLOAT_EQ(read->GetTotalTime(), 3.0f);
  EXPECT_EQ(read->GetLoopEnd(), 1);
}

TEST_F(EnvTest, SequencerStartsAgainWhenItsCurveLosesPoints) {
  auto* node = new VEnvSequence();
  Rig rig(node);
  // The first step of a new voice goes to point 1, so ten steps end on point 10. "GateStep" is
  // lowered and a block rendered in between because a step is taken on the rising edge alone.
  for (int32_t step = 0; step < 10; ++step) {
    rig.Set("GateStep", 1.0f);
    rig.Block();
    rig.Set("GateStep", 0.0f);
    rig.Block();
  }
  // The curve shrinks to points 0 .. 3 while the voice stands on 10. The next step must not read
  // beyond the points; it starts again at point 0, whose level is 1/16.
  node->GetCurve()->SetPointCount(4);  // the voice stands on step 10
  rig.Set("GateStep", 1.0f);
  EXPECT_FLOAT_EQ(rig.Block(), 1.0f / 16.0f) << "step 0";
}

TEST_F(EnvTest, PlayingNeverWaitsForAnEditorHoldingTheCurve) {
  auto* node = new VEnvMultistage();
  Rig rig(node);
  rig.Set("Gate", 1.0f);
  // About 74 ms into the first rise, which takes 0.5 s, the value changes from block to block.
  // Holding still and moving on can therefore be told apart below.
  for (int32_t b = 0; b < 50; ++b) rig.Block();
  const float before = rig.Block();
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::thread editor([&] {
    // The lock is taken on a second thread, and the flag `holding` is raised only once it is held;
    // the test waits for that flag, so the blocks below surely meet a held lock.
    VFoundation::VScopedLock hold(node->GetCurve()->GetLock());
    holding = true;
    while (!release) std::this_thread::yield();
  });
  while (!holding) std::this_thread::yield();
  // The lock is given up only after this loop, so a voice that waited for it would hang the test
  // here. Instead it repeats its last value for as long as the curve cannot be read.
  for (int32_t b = 0; b < 5; ++b) EXPECT_FLOAT_EQ(rig.Block(), before) << "holds its value";
  release = true;
  editor.join();
  EXPECT_NE(rig.Block(), before) << "and moves on once the curve is free";
}

TEST_F(EnvTest, TempoSyncedPointLastsItsBeatsAtTheSongTempo) {
  // 120 BPM: half a beat is 0.25 s. A 0.5-beat ramp from 0 to 1, then a long hold at 1.
  VEnvMultistage* node = new VEnvMultistage();
  VEnvCommon* curve = node->GetCurve();
  curve->GetPoint(0)->m_level = 1.0f;
  curve->GetPoint(0)->m_cosness = 0.0f;
  curve->GetPoint(0)->m_duration = 0.5f;
  curve->GetPoint(1)->m_level = 1.0f;
  curve->GetPoint(1)->m_duration = 100.0f;
  curve->SetLoop(4, 0, 0);
  // With one block per millisecond, index n of the values is about n ms after the gate. The ramp
  // lasts 250 ms: index 125 is half way, 245 is just before its end and 252 just after.
  Rig rig(node, 48000.0f, 48);  // 1 ms blocks
  rig.Set("Gate", 1.0f);
  std::vector<float> values;
  for (int32_t i = 0; i < 300; ++i) values.push_back(rig.Block());
  EXPECT_NEAR(values[125], 0.5f, 0.01f);
  EXPECT_LT(values[245], 1.0f);
  EXPECT_FLOAT_EQ(values[252], 1.0f);
}

TEST_F(EnvTest, ZeroDurationPointIsAtItsTargetAtOnceAndLeftNextBlock) {
  VEnvMultistage* node = new VEnvMultistage();
  VEnvCommon* curve = node->GetCurve();
  curve->GetPoint(0)->m_level = 0.7f;
  curve->GetPoint(0)->m_duration = 0.0f;
  curve->GetPoint(1)->m_level = 0.1f;
  curve->GetPoint(1)->m_duration = 0.1f;
  curve->GetPoint(1)->m_cosness = 0.0f;
  curve->SetLoop(4, 0, 0);
  Rig rig(node);
  rig.Set("Gate", 1.0f);
  // The point of no duration shows its level 0.7 in the first block. The next one falls from 0.7
  // to 0.1 in 0.1 beats = 0.05 s, about 34 blocks, so a block moves it by about 0.017 and the
  // second value stays above 0.65.
  EXPECT_FLOAT_EQ(rig.Block(), 0.7f);
  const float next = rig.Block();  // the next segment, from 0.7, with the carried time
  EXPECT_LT(next, 0.7f);
  EXPECT_GT(next, 0.65f);
}

// --- modules: ports and examples --------------------------------------------------------------

struct PortDefault {
  const char* name;
  float value;
  float tolerance;
};

// Checks the control inputs in port order, so the list must name each one, in the order the module
// declares them. The node is released at the end: callers do their other checks first and must not
// touch it afterwards.
void ExpectDefaults(VDSPNode* node, std::initializer_list<PortDefault> expected) {
  ASSERT_EQ(node->GetControlInCount(), static_cast<int32_t>(expected.size()));
  int32_t i = 0;
  for (const auto& e : expected) {
    VDSPPortControlIn* in = node->GetControlIn(i++);
    EXPECT_STREQ(in->GetName(), e.name);
    EXPECT_NEAR(in->GetValue(), e.value, e.tolerance) << e.name;
  }
  node->Release();
}

TEST_F(EnvTest, ControlAdsrInputsAndDefaults) {
  auto* node = new VEnvADSR();
  EXPECT_STREQ(node->GetClassID(), "Tevrand/Env/C-ADSR");
  EXPECT_EQ(node->GetControlOutCount(), 2);
  EXPECT_STREQ(node->GetControlOut(0)->GetName(), "Out");
  EXPECT_STREQ(node->GetControlOut(1)->GetName(), "EnvOut");
  // Stage knobs hold the cube root of a tenth of the time, so seconds = 10 v^3: 1 is 10 s, 0.0464
  // is 1 ms, the decay's 0.3684 is 0.5 s and the release's 0.1 is 10 ms.
  EXPECT_NEAR(node->GetControlIn(VEnvADSR::kAtk)->GetMaximum(), 1.0f, 1e-4f) << "10sec";
  EXPECT_NEAR(node->GetControlIn(VEnvADSR::kAtk)->GetMinimum(), 0.0464f, 1e-4f);
  EXPECT_EQ(node->GetControlIn(VEnvADSR::kMode)->GetMaximum(), 2.0f);
  ExpectDefaults(node, {{"Gate", 0, 0},
                        {"Mode", 1, 0},
                        {"Atk", 0.0464f, 1e-4f},
                        {"Dec", 0.3684f, 1e-4f},
                        {"Sus", 1, 0},
                        {"Rel", 0.1f, 1e-5f},
                        {"Mod", 0, 0},
                        {"ModDepth", 0, 0},
                        {"Repeat", 0, 0},
                        {"In", 0, 0}});
}

TEST_F(EnvTest, AudioAdsrHasSustainInDecibelsAndAudioPorts) {
  auto* node = new VEnvADSRAmp();
  EXPECT_STREQ(node->GetClassID(), "Tevrand/Env/A-ADSR");
  EXPECT_EQ(node->GetAudioInCount(), 1);
  EXPECT_STREQ(node->GetAudioIn(0)->GetName(), "In");
  ASSERT_EQ(node->GetAudioOutCount(), 2);
  EXPECT_STREQ(node->GetAudioOut(0)->GetName(), "Out");
  EXPECT_STREQ(node->GetAudioOut(1)->GetName(), "EnvOut");
  EXPECT_EQ(node->GetControlIn(VEnvADSRAmp::kSus)->GetMinimum(), 0.0f);
  ExpectDefaults(node, {{"Gate", 0, 0},
                        {"Mode", 1, 0},
                        {"Atk", 0.0464f, 1e-4f},
                        {"Dec", 0.3684f, 1e-4f},
                        {"Sus", 1, 1e-6f},
                        {"Rel", 0.1f, 1e-5f},
                        {"Mod", 0, 0},
                        {"ModDepth", 0, 0}});
}

TEST_F(EnvTest, AudioAdsrMultipliesItsInputByTheEnvelope) {
  // Uses the harness directly since a Rig feeds no audio input. The input flips its sign on each
  // sample, so an output late by one sample against the envelope would show as a wrong sign.
  harness::ModuleHarness h(new VEnvADSRAmp());
  std::vector<float> in(1024);
  for (size_t i = 0; i < in.size(); ++i) in[i] = i % 2 ? -0.5f : 0.5f;
  h.SetAudioInput(0, in);
  h.SetControl("Gate", 1.0f);
  const harness::Rendered r = h.Render(1024, 64);
  for (size_t i = 0; i < in.size(); ++i) EXPECT_FLOAT_EQ(r.Audio(0)[i], in[i] * r.Audio(1)[i]);
  // The default attack of 1 ms is over after about 44 samples and the default sustain is 1, so the
  // envelope is at 1 from there to the end.
  EXPECT_NEAR(r.Audio(1)[100], 1.0f, 1e-3f);
  EXPECT_NEAR(r.Audio(1).back(), 1.0f, 1e-3f);
}

TEST_F(EnvTest, OneMillisecondAttackFinishesWithinOneBlock) {
  // At 44.1 kHz a block of 64 frames is 1.45 ms. A control-rate envelope is seen once per block,
  // so its 1 ms attack is already complete in the first value.
  Rig control(new VEnvADSR());
  control.Set("Gate", 1.0f);
  EXPECT_NEAR(control.Block(), 1.0f, 1e-6f);
  Rig audio(new VEnvADSRAmp());
  audio.Set("Gate", 1.0f);
  audio.Block();
  const auto& samples = audio.Samples();
  EXPECT_NEAR(samples[44], 1.0f, 1e-3f) << "44 samples are 1 ms";
  // The SH-style minimum attack (1.95 ms) spans a little more than one 64-frame block.
  Rig sh(new VEnvSHADSR());
  sh.Set("Gate", 1.0f);
  EXPECT_LT(sh.Block(), 1.0f);
  EXPECT_FLOAT_EQ(sh.Block(), 1.0f);
}

TEST_F(EnvTest, LevelScaleSetsPeakAndSustain) {
  // "ModDepth" 1 with "Mod" 0.6 gives a level scale of 0.6. The plain ADSR scales both its peak
  // and its sustain (0.5 x 0.6 = 0.3); the curved one still peaks at 1 and scales the sustain
  // alone.
  const struct {
    std::function<VDSPNode*()> make;
    float decay, peak, sustain;
  } cases[] = {{[] { return new VEnvADSR(); }, 0.1f, 0.6f, 0.3f},
               {[] { return new VEnvADSRCurved(); }, 0.3684f, 1.0f, 0.3f}};
  for (const auto& c : cases) {
    Rig rig(c.make());
    rig.Set("Sus", 0.5f);
    rig.Set("ModDepth", 1.0f);
    rig.Set("Mod", 0.6f);
    rig.Set("Dec", c.decay);
    rig.Set("Gate", 1.0f);
    float peak = 0.0f;
    float last = 0.0f;
    // One expression updates both numbers, the highest value so far and the latest. The 800 blocks
    // last 1.16 s, long enough for decays of 10 ms and 0.5 s to settle on the sustain.
    for (int32_t i = 0; i < 800; ++i) peak = std::max(peak, last = rig.Block());
    EXPECT_NEAR(peak, c.peak, 2e-3f) << rig.Node()->GetClassID();
    EXPECT_NEAR(last, c.sustain, 2e-3f) << rig.Node()->GetClassID();
  }
}

using Maker = VDSPNode* (*)();
// These makers give a new node per call, as a Rig takes its node over; a test that builds several
// rigs from one maker must call it once for each.
VDSPNode* MakeADSR() { return new VEnvADSR(); }
VDSPNode* MakeADSRAmp() { return new VEnvADSRAmp(); }
VDSPNode* MakeAR() { return new VEnvAR(); }
VDSPNode* MakeARAmp() { return new VEnvARAmp(); }
VDSPNode* MakeSH() { return new VEnvSHADSR(); }
VDSPNode* MakeSHAmp() { return new VEnvSHADSRAmp(); }
VDSPNode* MakeCurved() { return new VEnvADSRCurved(); }
VDSPNode* MakeMulti() { return new VEnvMultistage(); }
VDSPNode* MakeSeq() { return new VEnvSequence(); }

TEST_F(EnvTest, GateOfExactlyHalfCountsAsOn) {
  for (Maker make :
       {MakeADSR, MakeADSRAmp, MakeAR, MakeARAmp, MakeSH, MakeSHAmp, MakeCurved, MakeMulti}) {
    // Two rigs differ only in a gate just under 0.5 and one of exactly 0.5. The sequencer is left
    // out, as it sounds on "GateStep" and "Gate" merely rewinds it. After 200 blocks, 0.29 s, even
    // the multistage's slow first rise is well above 0.1.
    Rig below(make());
    Rig at(make());
    below.Set("Gate", 0.49999f);
    at.Set("Gate", 0.5f);
    float b = 0.0f;
    float a = 0.0f;
    for (int32_t i = 0; i < 200; ++i) {
      b = std::max(b, std::fabs(below.Block()));
      a = std::max(a, at.Block());
    }
    EXPECT_LT(b, 1e-6f) << at.Node()->GetClassID();
    EXPECT_GT(a, 0.1f) << at.Node()->GetClassID();
  }
}

TEST_F(EnvTest, RetriggerAboveTheLevelScaleStartsWithTheDecay) {
  for (Maker make : {MakeADSR, MakeADSRAmp}) {
    Rig rig(make());
    // With a release of 10 s the single block with the gate down barely lowers the output, so the
    // new note meets a level near 1 with a scale of 0.5. It is then above its target already and
    // must fall towards it, with no step upwards.
    rig.Set("Rel", 1.0f);  // 10 s release
    rig.Set("Gate", 1.0f);
    for (int32_t i = 0; i < 10; ++i) rig.Block();
    rig.Set("Gate", 0.0f);
    rig.Block();
    rig.Set("ModDepth", 1.0f);
    rig.Set("Mod", 0.5f);  // level scale 0.5, output still near 1
    rig.Set("Gate", 1.0f);
    float previous = rig.Block();
    for (int32_t i = 0; i < 50; ++i) {
      const float v = rig.Block();
      EXPECT_LE(v, previous + 1e-6f) << "decay, never a new attack";
      previous = v;
    }
  }
}

TEST_F(EnvTest, ControlOutIsInputTimesEnvelope) {
  Rig rig(new VEnvADSR());
  rig.Set("Gate", 1.0f);
  rig.Block();
  EXPECT_EQ(rig.Out(), 0.0f) << "In defaults to 0";
  rig.Set("In", 0.5f);
  const float env = rig.Block();
  EXPECT_FLOAT_EQ(rig.Out(), 0.5f * env);
}

TEST_F(EnvTest, ArGivesOneShapePerRisingEdge) {
  Rig rig(new VEnvAR());
  rig.Set("Atk", 0.1f);  // 10 ms
  rig.Set("Rel", 0.1f);  // 10 ms
  rig.Set("Gate", 1.0f);
  float peak = 0.0f;
  // Attack and release take 10 ms each and the gate is held for 0.29 s, so the shape is long over
  // while the gate is still high; a further block must read silence.
  for (int32_t i = 0; i < 200; ++i) peak = std::max(peak, rig.Block());
  EXPECT_GT(peak, 0.8f);
  EXPECT_LT(std::fabs(rig.Block()), 1e-6f) << "a held gate does not sustain";
}

TEST_F(EnvTest, SequencerWalksItsStepsAndWraps) {
  Rig rig(new VEnvSequence());
  std::vector<float> levels;
  // A fresh voice stands on point 0, so its first step reaches point 1 at 2/16. Point i has the
  // level (i + 1) / 16, except the last, which is 0: step 15 reads that 0, step 16 wraps to point
  // 0, and step 17 gives 2/16 again.
  for (int32_t step = 0; step < 17; ++step) {
    rig.Set("GateStep", 1.0f);
    levels.push_back(rig.Block());
    rig.Set("GateStep", 0.0f);
    rig.Block();
  }
  EXPECT_FLOAT_EQ(levels[0], 2.0f / 16.0f);
  EXPECT_FLOAT_EQ(levels[1], 3.0f / 16.0f);
  EXPECT_FLOAT_EQ(levels[14], 0.0f);
  EXPECT_FLOAT_EQ(levels[15], 1.0f / 16.0f);
  EXPECT_FLOAT_EQ(levels[16], 2.0f / 16.0f);
  // A rising "Gate" rewinds the sequence and silences it. The step after it lands on point 0 at
  // 1/16, unlike the first step of a fresh voice, which lands on point 1.
  rig.Set("Gate", 1.0f);
  EXPECT_FLOAT_EQ(rig.Block(), 0.0f);
  rig.Set("GateStep", 1.0f);
  EXPECT_FLOAT_EQ(rig.Block(), 1.0f / 16.0f);
}

// A voice reset idles the cursor (output 0) but keeps the step and the previous gates: the
// next step goes on from where the sequence was, and a "GateStep" held high through the reset
// is no new edge. A machine's rest restarts the voice as a new one: the next step is the
// first step of a fresh voice (2/16).
TEST_F(EnvTest, SequencerGoesOnAtItsStepAfterAVoiceReset) {
  enum class Before { kThreeSteps, kThreeStepsHeld, kGateEdge };
  const struct {
    const char* name;
    Before before;
    bool restart;
    float nextStep;
  } cases[] = {
      {"three steps, reset", Before::kThreeSteps, false, 5.0f / 16.0f},
      {"three steps, the last held through the reset", Before::kThreeStepsHeld, false,
       5.0f / 16.0f},
      {"a gate edge, reset", Before::kGateEdge, false, 1.0f / 16.0f},
      {"three steps, restart", Before::kThreeSteps, true, 2.0f / 16.0f},
      {"a gate edge, restart", Before::kGateEdge, true, 2.0f / 16.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(new VEnvSequence());
    if (c.before == Before::kGateEdge) {
      rig.Set("Gate", 1.0f);
      EXPECT_FLOAT_EQ(rig.Block(), 0.0f);
      rig.Set("Gate", 0.0f);
    } else {
      // Lowering before raising makes an edge on each pass and leaves "GateStep" high at the end.
      // Three steps end on point 3, so the next one is 5/16. For the held case the gate then stays
      // high through the reset.
      for (int32_t step = 0; step < 3; ++step) {
        rig.Set("GateStep", 0.0f);
        rig.Block();
        rig.Set("GateStep", 1.0f);
        EXPECT_FLOAT_EQ(rig.Block(), static_cast<float>(step + 2) / 16.0f);
      }
      if (c.before == Before::kThreeSteps) rig.Set("GateStep", 0.0f);
    }
    if (c.restart) {
      rig.Harness().Restart();
    } else {
      rig.Harness().Reset();
    }
    // In the held case "GateStep" is still high here. Had the reset forgotten the previous gate,
    // this block would see a new edge and step at once instead of giving 0.
    EXPECT_FLOAT_EQ(rig.Block(), 0.0f) << "idle until the next step";
    rig.Set("GateStep", 0.0f);
    rig.Block();
    rig.Set("GateStep", 1.0f);
    EXPECT_FLOAT_EQ(rig.Block(), c.nextStep);
  }
}

TEST_F(EnvTest, MultistageNodeStoresItsCurveUnderEnv) {
  auto* node = new VEnvMultistage();
  node->GetCurve()->GetPoint(0)->m_level = 0.4f;
  node->GetCurve()->SetLoop(1, 0, 0);
  const std::string xml = WriteXML(node);
  EXPECT_NE(xml.find("name=\"env\""), std::string::npos);
  auto* read = new VEnvMultistage();
  ASSERT_TRUE(ReadXML(xml, read));
  EXPECT_FLOAT_EQ(read->GetCurve()->GetPoint(0)->m_level, 0.4f);
  EXPECT_EQ(read->GetCurve()->GetLoopMode(), 1);
  auto* copy = static_cast<VEnvMultistage*>(read->Copy());
  // The copied node must own a curve of its own, or editing one module would change the other. No
  // rig takes these three nodes over, so they are released by hand.
  EXPECT_NE(copy->GetCurve(), read->GetCurve());
  EXPECT_FLOAT_EQ(copy->GetCurve()->GetPoint(0)->m_level, 0.4f);
  copy->Release();
  read->Release();
  node->Release();
}

TEST_F(EnvTest, ShPlotReadsVoiceZeroForAnyIndexThatIsNotAVoice) {
  // The rig has a single voice, so of these indices only 0 names one. The others must give the
  // same picture as voice 0 and never reach beyond the voices.
  for (int32_t lastVoice : {-1, 0, 1, 1000}) {
    Rig rig(new VEnvSHADSR());
    auto* node = static_cast<VEnvSHADSR*>(rig.Node());
    rig.Context()->lastVoice = lastVoice;
    rig.Set("Sus", 0.5f);
    VFoundation::VArray2<float> plot(2, 128);
    ASSERT_TRUE(node->RenderPlot(&plot));
    // Row 1 holds the heights, with silence at 0.25 and full level at 0.75; the first ten columns
    // are the flat stretch before the attack.
    for (int32_t i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(plot(1, i), 0.25f);
    float top = 0.0f;
    for (int32_t i = 0; i < 128; ++i) {
      EXPECT_GE(plot(1, i), 0.25f);
      EXPECT_LE(plot(1, i), 0.75f);
      top = std::max(top, plot(1, i));
    }
    EXPECT_FLOAT_EQ(top, 0.75f);
    // The sustain hold is drawn at 0.55 (0.25 + 0.5 x 0.55 on the axis).
    EXPECT_NE(std::count_if(&plot(1, 0), &plot(1, 0) + 128,
                            [](float y) { return std::fabs(y - 0.525f) < 1e-5f; }),
              0);
  }
  VFoundation::VArray2<float> small(2, 8);
  auto* node = new VEnvSHADSR();
  // With only 8 columns the picture does not get past the flat stretch before the attack, so each
  // height is 0.25. This node has had no voice prepared, and it belongs to no rig, so it is
  // released here.
  ASSERT_TRUE(node->RenderPlot(&small));  // never prepared: reads its own knobs
  for (int32_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(small(1, i), 0.25f);
  node->Release();
}

// The column where the ADSR picture reaches its top (the end of the attack).
int32_t PeakColumn(const VFoundation::VArray2<float>& plot) {
  // The strict comparison keeps the first column of a flat top, so the answer is where the attack
  // ends even if the top is then held.
  int32_t peak = 0;
  for (int32_t i = 1; i < plot.GetColumns(); ++i) {
    if (plot(1, i) > plot(1, peak)) peak = i;
  }
  return peak;
}

TEST_F(EnvTest, TheAdsrPictureFollowsItsKnobsAtBothRates) {
  struct Case {
    VDSPNode* (*make)();
    float sustain;  // the knob
    float level;    // the sustain level it draws (the audio rate's is the cube)
  };
  const Case cases[] = {
      {[]() -> VDSPNode* { return new VEnvADSR(); }, 0.5f, 0.5f},
      {[]() -> VDSPNode* { return new VEnvADSRAmp(); }, 0.5f, 0.125f},
  };
  for (const Case& c : cases) {
    Rig rig(c.make());
    ASSERT_TRUE(rig.Node()->HasPlot());
    rig.Set("Sus", c.sustain);
    // The knob counts as the cube root of a tenth of the seconds: 0.1 is an attack of 10 ms, the
    // 0.8 below one of 5.12 s. The second picture must therefore peak more than ten columns later.
    rig.Set("Atk", 0.1f);
    rig.Block();
    VFoundation::VArray2<float> quick(2, 128);
    ASSERT_TRUE(rig.Node()->RenderPlot(&quick));
    rig.Set("Atk", 0.8f);
    rig.Block();
    VFoundation::VArray2<float> slow(2, 128);
    ASSERT_TRUE(rig.Node()->RenderPlot(&slow));
    for (const auto* plot : {&quick, &slow}) {
      // Row 0 is the horizontal axis from 0 to 1 and row 1 the heights, 0.05 for silence and 0.95
      // for full level. A held sustain is drawn at 0.05 + 0.9 x level: 0.5 for the control-rate
      // module and 0.1625 for the audio-rate one, whose knob 0.5 means 0.125.
      EXPECT_FLOAT_EQ((*plot)(0, 0), 0.0f);
      EXPECT_FLOAT_EQ((*plot)(0, 127), 1.0f);
      EXPECT_FLOAT_EQ((*plot)(1, 0), 0.05f);    // from silence
      EXPECT_FLOAT_EQ((*plot)(1, 127), 0.05f);  // back to silence
      EXPECT_NEAR((*plot)(1, PeakColumn(*plot)), 0.95f, 0.02f);
      for (int32_t i = 0; i < 128; ++i) {
        EXPECT_GE((*plot)(1, i), 0.05f);
        EXPECT_LE((*plot)(1, i), 0.95f);
      }
      // The held sustain.
      const float held = 0.05f + 0.9f * c.level;
      EXPECT_GT(std::count_if(&(*plot)(1, 0), &(*plot)(1, 0) + 128,
                              [held](float y) { return std::fabs(y - held) < 1e-5f; }),
                5);
    }
    // A longer attack peaks later.
    EXPECT_GT(PeakColumn(slow), PeakColumn(quick) + 10) << rig.Node()->GetClassID();
  }
}

// Renders `seconds` of blocks and answers the value of each block.
std::vector<float> Render(Rig& rig, double seconds) {
  // The loop compares the time already rendered with the length asked for. The small margin keeps
  // a sum that rounding left a hair short from adding one block more, so 0.2 s in 1 ms blocks
  // gives 200 values and an index can be read as milliseconds.
  const double blockSeconds = rig.Frames() * rig.Context()->period;
  std::vector<float> values;
  for (double t = 0.0; t < seconds - 1e-9; t += blockSeconds) values.push_back(rig.Block());
  return values;
}

TEST_F(EnvTest, NewMultistageCyclesOncePerSecondAt120Bpm) {
  Rig rig(new VEnvMultistage(), 48000.0f, 48);  // 1 ms blocks
  rig.Set("Gate", 1.0f);
  // The gate closes after 1.1 s, and the second part is appended so that the index goes on
  // counting milliseconds. The cycle runs on without the gate: 1500 ms is a peak like 500 ms. The
  // rise is a raised cosine, 0.1464 at a quarter of its way.
  std::vector<float> v = Render(rig, 1.1);
  rig.Set("Gate", 0.0f);
  const std::vector<float> after = Render(rig, 1.0);
  v.insert(v.end(), after.begin(), after.end());
  const struct {
    int32_t ms;
    float value;
  } cases[] = {{0, 0.0f},    {125, 0.1464f}, {250, 0.5f},  {500, 1.0f}, {750, 0.5f},
               {1000, 0.0f}, {1250, 0.5f},   {1500, 1.0f}, {2000, 0.0f}};
  for (const auto& c : cases) EXPECT_NEAR(v[c.ms], c.value, 0.01f) << c.ms << " ms";
}

TEST_F(EnvTest, MultistageInputs) {
  {  // A time scale below 0 freezes the envelope.
    Rig rig(new VEnvMultistage());
    rig.Set("Gate", 1.0f);
    Render(rig, 0.1);
    rig.Set("TimeScale", -1.0f);
    // The block rendered after the knob moved already holds still, so its value is the reference
    // for the ones that follow.
    const float held = rig.Block();
    for (float v : Render(rig, 0.2)) EXPECT_FLOAT_EQ(v, held);
  }
  {  // A time scale of 2 plays twice as fast.
    Rig rig(new VEnvMultistage(), 48000.0f, 48);
    rig.Set("TimeScale", 2.0f);
    rig.Set("Gate", 1.0f);
    // At normal speed the first peak comes after 0.5 s; at twice the speed it comes after 0.25 s,
    // just before the end of this window.
    EXPECT_NEAR(Render(rig, 0.26).back(), 1.0f, 0.01f);
  }
  {  // ModDepth -1 with Mod 1 scales the whole output to 0.
    Rig rig(new VEnvMultistage());
    rig.Set("ModDepth", -1.0f);
    rig.Set("Mod", 1.0f);
    rig.Set("Gate", 1.0f);
    for (float v : Render(rig, 0.5)) EXPECT_EQ(v, 0.0f);
  }
  {  // Start 0.5 snaps to point 0; LoopLength 0.5 snaps back to the last point.
    auto* node = new VEnvMultistage();
    Rig rig(node);
    rig.Set("Start", 0.5f);
    rig.Set("LoopLength", 0.5f);
    // The snapped points are looked up while rendering, so a block has to run before the cursor is
    // inspected. The output would not tell them apart, hence the look into the voice's state.
    rig.Block();
    const auto* voice = node->GetKernelVoice(0);
    EXPECT_EQ(voice->GetState().cursor.startIndex, 0);
    EXPECT_EQ(voice->GetState().cursor.loopStart, 0);
    EXPECT_EQ(voice->GetState().cursor.loopEnd, 1);
  }
}

// A three-point curve: up to 1 in 10 ms, down to 0.5 in 10 ms (the loop point), down to 0 in
// 10 ms; in seconds.
VEnvMultistage* ThreePointNode(int32_t loopMode) {
  auto* node = new VEnvMultistage();
  VEnvCommon* curve = node->GetCurve();
  curve->SetPointCount(3);
  const float levels[] = {1.0f, 0.5f, 0.0f};
  for (int32_t i = 0; i < 3; ++i) {
    curve->GetPoint(i)->m_level = levels[i];
    curve->GetPoint(i)->m_cosness = 0.0f;
    curve->GetPoint(i)->m_duration = 0.01f;
  }
  // Without tempo sync the durations count as seconds, so the times below do not depend on the
  // rig's tempo.
  curve->SetTempoSync(false);
  curve->SetLoop(loopMode, 1, 1);
  return node;
}

TEST_F(EnvTest, SustainLoopHoldsItsPointUntilTheGateCloses) {
  Rig rig(ThreePointNode(VEnvCommon::kLoopSustain), 48000.0f, 48);
  rig.Set("Gate", 1.0f);
  const std::vector<float> held = Render(rig, 0.2);
  // Blocks are 1 ms long: the peak is at 10 ms and the loop point is reached at 20 ms. From there
  // the output stays at exactly 0.5 for as long as the gate is held.
  EXPECT_NEAR(held[10], 1.0f, 0.01f);
  for (size_t i = 25; i < held.size(); ++i) EXPECT_FLOAT_EQ(held[i], 0.5f) << i;
  rig.Set("Gate", 0.0f);
  const std::vector<float> released = Render(rig, 0.05);
  // Closing the gate lets the cursor leave the loop point for the last segment, 0.5 to 0 in 10 ms:
  // half way at 5 ms, and exactly 0 from 11 ms on.
  EXPECT_NEAR(released[5], 0.25f, 0.01f);
  for (size_t i = 11; i < released.size(); ++i) EXPECT_EQ(released[i], 0.0f);
}

TEST_F(EnvTest, PlainLoopKeepsLoopingAfterTheGateAndNoLoopHoldsTheLastLevel) {
  Rig looping(ThreePointNode(VEnvCommon::kLoop), 48000.0f, 48);
  Rig once(ThreePointNode(VEnvCommon::kNoLoop), 48000.0f, 48);
  looping.Set("Gate", 1.0f);
  once.Set("Gate", 1.0f);
  Render(looping, 0.05);
  // The plain loop does not listen to the gate once it runs, so closing it changes nothing. The
  // other rig has its gate held throughout and still plays through to the last level, 0, since it
  // has nothing to loop on.
  looping.Set("Gate", 0.0f);
  const std::vector<float> loop = Render(looping, 0.1);
  for (float v : loop) EXPECT_FLOAT_EQ(v, 0.5f) << "a one-point loop holds its level";
  const std::vector<float> v = Render(once, 0.1);
  EXPECT_NEAR(v[20], 0.5f, 0.01f);
  EXPECT_EQ(v.back(), 0.0f);
}

TEST_F(EnvTest, TurnAroundLoopRepeatsItsEndThenJumpsToItsStart) {
  auto* node = new VEnvMultistage();
  VEnvCommon* curve = node->GetCurve();
  curve->SetPointCount(4);
  for (int32_t i = 0; i < 4; ++i) {
    curve->GetPoint(i)->m_level = 0.25f * static_cast<float>(i + 1);
    curve->GetPoint(i)->m_curve = 1.0f;  // each level from the segment's start
    curve->GetPoint(i)->m_duration = 0.01f;
  }
  curve->SetTempoSync(false);
  // Set after the count was raised, because SetLoop holds its indices to the points there are: a
  // new multistage has points 0 and 1, so a loop end of 2 would have become 1.
  curve->SetLoop(VEnvCommon::kTurnAround, 1, 2);
  Rig rig(node, 48000.0f, 480);  // 10 ms blocks: one segment per block
  rig.Set("Gate", 1.0f);
  std::vector<int32_t> indices;
  // The voice exists only once the rig has prepared the node, so it is fetched after the Rig is
  // built. Its cursor index shows the order of the segments directly.
  const auto* voice = node->GetKernelVoice(0);
  for (int32_t b = 0; b < 8; ++b) {
    rig.Block();
    indices.push_back(voice->GetState().cursor.index);
  }
  // Each segment lasts exactly one block. 0 plays once; then into the loop: 1, 2, 2 again
  // (turning), back to 1, and so on.
  EXPECT_EQ(indices, (std::vector<int32_t>{0, 1, 2, 2, 1, 2, 2, 1}));
}

TEST_F(EnvTest, SequencerGlidesAndHolds) {
  auto* node = new VEnvSequence();
  for (int32_t i = 0; i < 16; ++i) {
    node->GetCurve()->GetPoint(i)->m_curve = 0.0f;
    node->GetCurve()->GetPoint(i)->m_duration = 0.5f;  // beats: 0.25 s at 120 BPM
  }
  Rig rig(node, 48000.0f, 48);
  rig.Set("GateStep", 1.0f);
  const std::vector<float> glide = Render(rig, 0.3);  // held high: one step only
  // The first step glides from 0 to point 1 at 2/16 in 250 ms, so at 125 ms it is at 1/16. By 260
  // ms it has arrived, and the gate still being high starts no further step.
  EXPECT_NEAR(glide[125], 1.0f / 16.0f, 0.003f) << "half way from 0 to 2/16";
  EXPECT_FLOAT_EQ(glide[260], 2.0f / 16.0f);
  rig.Set("GateStep", 0.0f);
  rig.Block();
  rig.Set("GateStep", 1.0f);
  // The second step is stopped 0.1 s into a glide of 0.25 s from 2/16 to 3/16, so the frozen value
  // lies near 0.15, between the two levels.
  Render(rig, 0.1);
  rig.Set("TimeScale", 0.0f);
  const float frozen = rig.Block();
  for (float v : Render(rig, 0.2)) EXPECT_FLOAT_EQ(v, frozen);
  EXPECT_GT(frozen, 2.0f / 16.0f);
  EXPECT_LT(frozen, 3.0f / 16.0f);
}

TEST_F(EnvTest, ExpAttackHandsOverAtAboutNinetyPercent) {
  Rig rig(new VEnvADSR(), 48000.0f, 48);
  rig.Set("Mode", 2.0f);
  // 10 x 0.2154^3 is 0.1 s. In this mode the attack heads for 1 exponentially and ends after its
  // time, having covered 1 - e^(-2.2) = 0.889 of the way, and the decay takes over from there.
  // With blocks of 1 ms that is index 99.
  rig.Set("Atk", 0.2154f);  // 100 ms
  rig.Set("Dec", 1.0f);     // 10 s: the decay barely moves
  rig.Set("Sus", 0.0f);
  rig.Set("Gate", 1.0f);
  const std::vector<float> v = Render(rig, 0.2);
  const float peak = *std::max_element(v.begin(), v.end());
  EXPECT_NEAR(peak, 1.0f - std::exp(-2.2f), 0.01f);
  EXPECT_NEAR(v[99], peak, 0.01f);
}

TEST_F(EnvTest, MovingTheDecayKnobRestartsFromTheCurrentOutput) {
  for (Maker make : {MakeADSR, MakeADSRAmp}) {
    Rig rig(make());
    rig.Set("Sus", 0.0f);
    rig.Set("Gate", 1.0f);
    // After 0.2 s the decay of 0.5 s towards 0 is still under way, so the knob is moved in the
    // middle of a segment.
    Render(rig, 0.2);
    const float before = rig.Block();
    rig.Set("Dec", 0.1f);
    const float after = rig.Block();
    // The new decay of 10 ms falls by 1 - e^(-2.2 x 0.145) = 0.27 in one block of 1.45 ms, so the
    // next value is about 0.73 of the last. Starting over from the peak would raise it, and
    // jumping to the target would take it below half.
    EXPECT_LT(after, before);
    EXPECT_GT(after, before * 0.5f) << rig.Node()->GetClassID();
  }
}

TEST_F(EnvTest, AudioAdsrSustainLevels) {
  const struct {
    float sus, level;
  } cases[] = {{1.0f, 1.0f}, {0.0f, 0.0f}, {0.7937f, 0.5f}};  // 0 dB, -oo dB, -6 dB
  for (const auto& c : cases) {
    Rig rig(new VEnvADSRAmp());
    rig.Set("Sus", c.sus);
    rig.Set("Dec", 0.1f);
    rig.Set("Gate", 1.0f);
    EXPECT_NEAR(Render(rig, 0.2).back(), c.level, 1e-3f) << c.sus;
  }
}

// The audio-rate ADSR's output, sample for sample, equals the engine's one-sample step driven
// by the same knobs, through attack, decay, a settled sustain, release, silence and a new
// note, in every mode.
TEST_F(EnvTest, AudioAdsrFollowsTheSampleStepExactly) {
  for (int32_t mode = 0; mode < 3; ++mode) {
    for (const float sus : {1.0f, 0.7937f, 0.0f}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " sus " << sus);
      Rig rig(new VEnvADSRAmp());
      rig.Set("Mode", static_cast<float>(mode));
      rig.Set("Atk", 0.1f);
      rig.Set("Dec", 0.1f);
      rig.Set("Sus", sus);
      rig.Set("Rel", 0.12f);
      // The reference starts from a copy of the voice's own state, taken before the first block.
      // From then on both advance separately, and a difference in one sample would carry on into
      // the later ones.
      VEnvStageState ref = static_cast<VEnvADSRAmp*>(rig.Node())->GetKernelVoice(0)->GetState();
      VEnvStageParams p;
      // The parameters are worked out here from the knob values exactly as set above: times
      // through the cube law, the sustain as the cube of its knob, and the level scale for "Mod"
      // and "ModDepth" at their defaults of 0.
      p.period = rig.Context()->period;
      p.frames = rig.Frames();
      p.mode = env::Select(static_cast<float>(mode), 3);
      p.attack = env::CubeTime(0.1f);
      p.decay = env::CubeTime(0.1f);
      p.sustain = sus * sus * sus;
      p.release = env::CubeTime(0.12f);
      p.scale = env::LevelScale(0.0f, 0.0f);
      for (int32_t block = 0; block < 200; ++block) {
        // At 1.45 ms per block the gate is on for 131 ms, off for 116 ms and on again for 44 ms.
        // With stages of 10 ms and a release of 17 ms each stage has time to finish, so settled
        // levels and silence are compared as well.
        const float gate = block < 90 || block >= 170 ? 1.0f : 0.0f;
        rig.Set("Gate", gate);
        rig.Block();
        p.gate = gate;
        // Must run once per block and before its samples, since a gate edge changes the stage
        // there; the target is read from the state only after it.
        EnvStageBlockStart(ref, p, 2, 1);
        float target = ref.target * p.scale;
        const std::vector<float> samples = rig.Samples();
        for (int32_t i = 0; i < rig.Frames(); ++i) {
          EnvStageStepSample(ref, p, target);
          // Compares for equality with no tolerance, so the module's loop over a block has to
          // round just as the one-sample step does. Reordering its arithmetic can break this test.
          ASSERT_EQ(samples[i], ref.output) << "block " << block << " sample " << i;
        }
      }
    }
  }
}

TEST_F(EnvTest, ShStyleRepeatCyclesWhileTheGateIsHeld) {
  Rig rig(new VEnvSHADSR(), 48000.0f, 48);
  // The SH-style times are powers of two, seconds = 2^(v - 1): -5 is 1/64 s, 0 is 0.5 s, 1 is 1 s
  // and -8 is 1.95 ms.
  rig.Set("Atk", -5.0f);  // 1/64 s
  rig.Set("Dec", -5.0f);
  rig.Set("Repeat", 1.0f);
  rig.Set("Gate", 1.0f);
  const std::vector<float> v = Render(rig, 0.5);
  int32_t peaks = 0;
  for (size_t i = 1; i < v.size(); ++i) {
    EXPECT_GE(v[i], 0.01f - 1e-6f) << i;
    // Counts the blocks in which the output arrives at exactly 1. One attack and one decay take
    // 2/64 s, so 0.5 s has room for about 16 rounds, of which 5 are asked for.
    if (v[i] == 1.0f && v[i - 1] < 1.0f) ++peaks;
  }
  EXPECT_GE(peaks, 5);
  EXPECT_NE(std::count(v.begin() + 1, v.end(), 0.01f), 0) << "restarts from exactly 0.01";
}

TEST_F(EnvTest, AudioShStyleRepeatReleasesWithTheDecayTime) {
  const struct {
    float repeat;
    float expectedAt30ms;
  } cases[] = {{0.0f, 0.88f}, {1.0f, 0.0f}};  // "Rel" 1 s against "Dec" 1/64 s
  for (const auto& c : cases) {
    Rig rig(new VEnvSHADSRAmp(), 48000.0f, 48);
    // With repeat on, the fall after the gate follows "Dec", 1/64 s, and is over after 30 ms. With
    // it off, it follows "Rel": losing 99 percent per second leaves 0.01^0.03 = 0.87 after 30 ms.
    rig.Set("Dec", -5.0f);
    rig.Set("Rel", 1.0f);
    rig.Set("Sus", 1.0f);
    rig.Set("Repeat", c.repeat);
    rig.Set("Gate", 1.0f);
    Render(rig, 0.01);
    const float start = rig.Block();
    rig.Set("Gate", 0.0f);
    const float v = Render(rig, 0.03).back();
    // Divides by the level at which the gate closed, so the check is on the shape of the fall; the
    // floor keeps a silent start from dividing by 0.
    EXPECT_NEAR(v / std::max(start, 1e-6f), c.expectedAt30ms, 0.05f) << "repeat " << c.repeat;
  }
}

// --- properties over rates and block sizes ----------------------------------------------------

struct Setting {
  float rate;
  int32_t frames;
};
const Setting kSettings[] = {{22050.0f, 1},  {22050.0f, 64},   {44100.0f, 7},
                             {44100.0f, 64}, {48000.0f, 256},  {96000.0f, 33},
                             {192000.0f, 1}, {192000.0f, 128}, {192000.0f, 512}};

struct Released {
  Maker make;
  const char* releaseKnob;
  float releaseValue;
  float releaseSeconds;
  int32_t mode;  // -1: no mode input
};

// The releases fall as the stage engines' one-pole segments: from 0.5 with "Rel" at 500 ms
// the straight-or-exponential ones read 0.5 e^(-1.1) = 0.166 after 250 ms and 0.5 e^(-2.2) =
// 0.055 after 500 ms, the SH-style ones (99 percent per release time) 0.050 and 0.005; a
// straight release moves full scale per release time, so from 0.5 it is at 0 after 250 ms. Voices
// end through the engine's activity rule, not at a fixed time.
TEST_F(EnvTest, ReleasesFallAsTheirStageEnginesOnePoleFromTheLevelTheyStartAt) {
  struct Released {
    Maker make;
    int32_t mode;   // -1: no mode input
    float sustain;  // the input value that gives the linear level 0.5
    float release;  // the input value of 500 ms
    float at250ms, at500ms;
  };
  // The cube law turned round: 10 x 0.368403^3 = 0.5 s, and 0.793701^3 = 0.5 for the audio-rate
  // sustain. The SH-style modules get 0 for the same release time, as 2^(0 - 1) = 0.5 s.
  constexpr float kCubeHalfSecond = 0.368403f;  // 10 v^3 = 0.5
  constexpr float kCubeHalfLevel = 0.793701f;   // v^3 = 0.5
  const Released cases[] = {
      {MakeADSR, 1, 0.5f, kCubeHalfSecond, 0.1664f, 0.0554f},
      {MakeADSR, 2, 0.5f, kCubeHalfSecond, 0.1664f, 0.0554f},
      {MakeADSR, 0, 0.5f, kCubeHalfSecond, 0.0f, 0.0f},  // full scale per release time
      {MakeADSRAmp, 1, kCubeHalfLevel, kCubeHalfSecond, 0.1664f, 0.0554f},
      {MakeADSRAmp, 2, kCubeHalfLevel, kCubeHalfSecond, 0.1664f, 0.0554f},
      {MakeADSRAmp, 0, kCubeHalfLevel, kCubeHalfSecond, 0.0f, 0.0f},
      {MakeSH, -1, 0.5f, 0.0f, 0.05f, 0.005f},
      {MakeSHAmp, -1, kCubeHalfLevel, 0.0f, 0.05f, 0.005f},
  };
  const Setting settings[] = {{44100.0f, 64}, {48000.0f, 48}, {96000.0f, 1}, {44100.0f, 441}};
  for (const auto& c : cases) {
    for (const auto& s : settings) {
      Rig rig(c.make(), s.rate, s.frames);
      if (c.mode >= 0) rig.Set("Mode", static_cast<float>(c.mode));
      rig.Set("Dec", c.mode >= 0 ? 0.0465f : -8.0f);  // the shortest decay: 1 ms or 1.95 ms
      rig.Set("Sus", c.sustain);
      rig.Set("Rel", c.release);
      rig.Set("Gate", 1.0f);
      // The shortest decay and 0.3 s of holding settle the output on the sustain, which the check
      // below confirms. The expected values hold only for a fall that starts at 0.5.
      Render(rig, 0.3);
      ASSERT_NEAR(rig.Block(), 0.5f, 1e-3f) << rig.Node()->GetClassID();
      rig.Set("Gate", 0.0f);
      const auto quarterSecond = [&] {
        float v = 0.0f;
        // Counts whole blocks, rounded to the nearest: 64 frames at 44.1 kHz give 172 blocks, 0.4
        // ms short of a quarter second. The tolerances below leave room for that.
        for (long b = std::lround(0.25 * s.rate / s.frames); b > 0; --b) v = rig.Block();
        return v;
      };
      const float at250ms = quarterSecond();
      const float at500ms = quarterSecond();
      const std::string what = std::string(rig.Node()->GetClassID()) + " mode " +
                               std::to_string(c.mode) + " at " + std::to_string(s.rate) + " Hz, " +
                               std::to_string(s.frames) + " frames";
      EXPECT_NEAR(at250ms, c.at250ms, 0.003f) << what;
      EXPECT_NEAR(at500ms, c.at500ms, 0.0015f) << what;
      // Still falling, never below 0.
      const float later = quarterSecond();
      EXPECT_LE(later, at500ms + 1e-7f) << what;
      EXPECT_GE(later, -1e-7f) << what;
    }
  }
}

// A triggered envelope gives its attack then its release whatever the gate does: a straight
// release reaches 0 at attack plus release time, an exponential one reads 1 - e^(-2.2) below
// its peak there and goes on falling.
TEST_F(EnvTest, TriggeredEnvelopesReleaseAfterTheirAttack) {
  for (Maker make : {MakeAR, MakeARAmp}) {
    for (int32_t mode : {0, 1, 2}) {
      for (const auto& s : kSettings) {
        Rig rig(make(), s.rate, s.frames);
        rig.Set("Mode", static_cast<float>(mode));
        rig.Set("Atk", 0.1f);  // 10 ms
        rig.Set("Rel", 0.2f);  // 80 ms
        rig.Set("Gate", 1.0f);
        const double blockSeconds = rig.Frames() / static_cast<double>(s.rate);
        // Attack and release end after 90 ms; the two spare blocks cover stages that end inside a
        // block. At 44.1 kHz with 64 frames this is 63 + 2 = 65. The gate stays high throughout,
        // so the release has to start by itself.
        const int32_t end = static_cast<int32_t>(std::ceil(0.09 / blockSeconds)) + 2;
        float peak = 0.0f;
        float v = 0.0f;
        for (int32_t b = 0; b <= end; ++b) peak = std::max(peak, v = rig.Block());
        ASSERT_GT(peak, 0.5f);
        const std::string what = std::string(rig.Node()->GetClassID()) + " mode " +
                                 std::to_string(mode) + " at " + std::to_string(s.rate) + " Hz, " +
                                 std::to_string(s.frames) + " frames";
        // A straight release has arrived at 0 by now. The others have covered one release time and
        // stand near e^(-2.2) = 0.11 of their peak, inside the bounds of 0.05 and 0.15.
        if (mode == 0) {
          EXPECT_LT(std::fabs(v), 1e-6f) << what;
        } else {
          EXPECT_LT(v, 0.15f * peak) << what;
          EXPECT_GT(v, 0.05f * peak) << what;
        }
        for (int32_t b = 0; b < 4; ++b) {
          const float next = rig.Block();
          EXPECT_LE(next, v + 1e-7f) << what;
          v = next;
        }
      }
    }
  }
}

// The largest change a stage may make per step: its linear step, or its one-pole coefficient
// times the distance to its target (at most full scale), for the shortest stage time in use.
float LargestStep(float seconds, float period, int32_t frames) {
  // For 10 ms, 64 frames and 44.1 kHz the linear step is 0.145 and the coefficient 0.27, so the
  // coefficient sets the bound. Only for steps close to a whole stage does the linear one win: at
  // 1 it is 1 against 0.889.
  const float step = std::min(frames * period / seconds, 1.0f);
  return std::max(step, env::StageCoefficient(step));
}

TEST_F(EnvTest, RetriggeringNeverJumps) {
  // Gate-ons during attack, decay and release, and one after the release.
  const int32_t edges[] = {0, 3, 9, 15, 30, 34, 60, 75, 120};
  for (Maker make : {MakeADSR, MakeADSRAmp, MakeCurved}) {
    for (const auto& s : kSettings) {
      Rig rig(make(), s.rate, s.frames);
      rig.Set("Atk", 0.1f);  // 10 ms
      rig.Set("Dec", 0.1f);
      rig.Set("Rel", 0.1f);
      rig.Set("Sus", 0.5f);
      const float blockMs = 1000.0f * rig.Frames() / s.rate;
      // An audio-rate module may move once per sample and a control-rate one once per block, so
      // the bound uses the time between two values that are compared.
      const int32_t audioFrames = rig.Audio() ? 1 : rig.Frames();
      // The stage engines move by step or coefficient; curved segments along their segment, in
      // steps no finer than the resolution of their near-straight power form (about 1/500 of
      // the segment's span).
      const float resolution =
          rig.Node()->GetAudioOutCount() == 0 &&
                  std::strcmp(rig.Node()->GetClassID(), "Tevrand/Env/C-ADSRCrv") == 0
              ? 0.0025f
              : 0.0f;
      const float bound = LargestStep(0.01f, 1.0f / s.rate, audioFrames) + resolution + 1e-5f;
      float previous = 0.0f;
      int32_t next = 0;
      for (int32_t ms = 0; ms < 160; ++ms) {
        // Renders about 1 ms per pass, and at least one block: 22 blocks of one frame at 22050 Hz,
        // but a single one of 2.67 ms for 512 frames at 192 kHz. There `ms` counts passes, and the
        // edges come later in real time.
        const int32_t blocks = std::max(1, static_cast<int32_t>(1.0f / blockMs));
        for (int32_t b = 0; b < blocks; ++b) {
          if (next < 9 && ms >= edges[next]) {
            rig.Set("Gate", next % 2 ? 0.0f : 1.0f);
            ++next;
          }
          rig.Block();
          std::vector<float> values = rig.Samples();
          // A control-rate module has no samples, so its one value per block is read from output 1
          // of the voice. `previous` carries over from block to block, so jumps at the block
          // borders count too.
          if (!rig.Audio()) values = {*rig.Node()->GetVoice(0)->GetControlOutput(1)};
          for (float v : values) {
            ASSERT_LE(std::fabs(v - previous), bound)
                << rig.Node()->GetClassID() << " at " << s.rate << " Hz, " << s.frames
                << " frames, " << ms << " ms";
            previous = v;
          }
        }
      }
    }
  }
}

TEST_F(EnvTest, BrokenControlValuesGiveFiniteOutput) {
  for (Maker make : {MakeADSR, MakeADSRAmp, MakeAR, MakeARAmp, MakeSH, MakeSHAmp, MakeCurved,
                     MakeMulti, MakeSeq}) {
    for (float bad : {NAN, INFINITY, -INFINITY}) {
      Rig rig(make());
      for (int32_t i = 0; i < rig.Node()->GetControlInCount(); ++i) {
        // The first input is held at 1, which is the gate on the ADSRs, so that there is something
        // to compute; the bad value goes to the other inputs together. It is set on the ports
        // themselves, by index, as the names differ between modules.
        rig.Node()->GetControlIn(i)->SetValue(i == 0 ? 1.0f : bad);
      }
      for (int32_t b = 0; b < 8; ++b) {
        EXPECT_TRUE(std::isfinite(rig.Block())) << rig.Node()->GetClassID() << " " << bad;
        for (float x : rig.Samples()) ASSERT_TRUE(std::isfinite(x));
      }
    }
  }
}

}  // namespace
}  // namespace VDSP

// --- every envelope joins the module conformance suite --------------------------------------

namespace VDSP::harness {

// Envelopes sound while their gate is on; control-rate ones step once per block, so their
// control outputs depend on the block length.
// Within the ranges an envelope stays within 0 .. 1, and "Out" is the input times it: the
// control outputs stay within 1 (the control input "In" is within 0 .. 1), the audio outputs
// within the input's level (and the envelope's own, at most 1).
template <class Module, bool kControlRate>
struct EnvelopeTraits : DefaultModuleTraits {
  // A control-rate envelope moves once per block, so the same knobs give other values at other
  // block lengths, and the suite must not compare them across lengths.
  static constexpr bool kControlOutBlockInvariant = !kControlRate;
  static void Play(ModuleHarness& h) { h.SetAllVoicesControl(Module::kGate, 1.0f); }
  // The two bounds trade places: control-rate modules have their output value limited to 1 and no
  // limit on audio gain, audio-rate ones the reverse. Infinity stands for no limit, as no finite
  // value exceeds it.
  static constexpr float kOutputBound = kControlRate ? 1.0f : INFINITY;
  static constexpr float kInRangeGainBound = kControlRate ? INFINITY : 1.0f;
};

// These specialisations have to stand before the conformance lines at the end of the file. C++
// requires a specialisation to be declared before the first use that would otherwise instantiate
// the general template.
template <>
struct ModuleTraits<VEnvADSR> : EnvelopeTraits<VEnvADSR, true> {};
template <>
struct ModuleTraits<VEnvADSRAmp> : EnvelopeTraits<VEnvADSRAmp, false> {};
template <>
struct ModuleTraits<VEnvAR> : EnvelopeTraits<VEnvAR, true> {};
template <>
struct ModuleTraits<VEnvARAmp> : EnvelopeTraits<VEnvARAmp, false> {};
template <>
struct ModuleTraits<VEnvSHADSR> : EnvelopeTraits<VEnvSHADSR, true> {};
template <>
struct ModuleTraits<VEnvSHADSRAmp> : EnvelopeTraits<VEnvSHADSRAmp, false> {};
template <>
struct ModuleTraits<VEnvADSRCurved> : EnvelopeTraits<VEnvADSRCurved, true> {};
template <>
struct ModuleTraits<VEnvMultistage> : EnvelopeTraits<VEnvMultistage, true> {};
template <>
struct ModuleTraits<VEnvSequence> : EnvelopeTraits<VEnvSequence, true> {
  // Hides the base's Play: the sequence moves on a rising "GateStep", while a rising "Gate" would
  // only rewind it to silence and leave the suite with nothing to measure.
  static void Play(ModuleHarness& h) { h.SetAllVoicesControl(VEnvSequence::kGateStep, 1.0f); }
  static constexpr const char* kResetKeepsSound =
      "a voice reset keeps the step and the previous gates, so the sequence goes on";
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {
VELMORIN_MODULE_CONFORMANCE(VEnvADSR);
VELMORIN_MODULE_CONFORMANCE(VEnvADSRAmp);
VELMORIN_MODULE_CONFORMANCE(VEnvAR);
VELMORIN_MODULE_CONFORMANCE(VEnvARAmp);
VELMORIN_MODULE_CONFORMANCE(VEnvSHADSR);
VELMORIN_MODULE_CONFORMANCE(VEnvSHADSRAmp);
VELMORIN_MODULE_CONFORMANCE(VEnvADSRCurved);
VELMORIN_MODULE_CONFORMANCE(VEnvMultistage);
VELMORIN_MODULE_CONFORMANCE(VEnvSequence);
}  // namespace
}  // namespace VDSP
