// The freezer: loop lengths from beats and tempo, cut to the line; the freeze starting on the
// next sixteenth; the crossfade step; "Mix" 0; two freezes in a row that both loop the audio
// after their gate; and a loop reference that keeps moving inside the loop.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/modules/fx/audio_freeze.h"
#include "dsp/modules/fx/fx_test_support.h"

namespace VDSP::fx_test {
namespace {

using harness::ModuleHarness;

class AudioFreezeTest : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;

  // A harness at `bpm` with its voices seeded.
  static std::unique_ptr<ModuleHarness> Make(float bpm) {
    auto h = std::make_unique<ModuleHarness>(new VAudioFreeze());
    Seed<VAudioFreeze>(*h);
    delay_test::SetTempo(*h, bpm);
    return h;
  }
};

TEST_F(AudioFreezeTest, LoopLengthFollowsBeatsAndIsCutToTheLine) {
  const struct {
    float bpm;
    float beats;
    int32_t frames;
  } cases[] = {{120, 4, 88200}, {60, 16, 131072}, {120, 1, 22050}};
  for (const auto& c : cases) {
    auto h = Make(c.bpm);
    h->SetControl("LoopLength", c.beats);
    h->SetControl("Gate", 1.0f);
    h->Render(64, 64);
    EXPECT_EQ(StateOf<VAudioFreeze>(*h).line.Size(), 131072);
    EXPECT_EQ(StateOf<VAudioFreeze>(*h).loopFrames, c.frames) << c.bpm << " " << c.beats;
  }
}

TEST_F(AudioFreezeTest, FreezeStartsOnTheNextSixteenth) {
  auto h = Make(120.0f);
  h->SetControl("Gate", 1.0f);
  SongInfo* ctx = h->Context();
  // 64 frames are 1/690 of a beat at 120 BPM: the gate rises 0.3 sixteenths in.
  const double step = 64.0 * ctx->beatsPerSecond / ctx->rate;
  double position = 0.075;
  int32_t startBlock = -1;
  for (int32_t b = 0; b < 100 && startBlock < 0; ++b, position += step) {
    ctx->songPosition = position;
    h->Render(64, 64);
    if (StateOf<VAudioFreeze>(*h).notFrozen == 0.0f) startBlock = b;
  }
  ASSERT_GT(startBlock, 0);
  EXPECT_GE((0.075 + startBlock * step) * 4.0, 1.0);
  EXPECT_LT((0.075 + (startBlock - 1) * step) * 4.0, 1.0);
}

TEST_F(AudioFreezeTest, SmoothZeroGivesStepOneAndMixZeroStaysDry) {
  auto h = Make(120.0f);
  h->SetControl("Smooth", 0.0f);
  h->SetControl("Mix", 0.0f);
  h->SetControl("Gate", 1.0f);
  const auto in = harness::TestSignal(44100);
  h->SetAudioInput(VAudioFreeze::kIn, in);
  const auto out = h->Render(44100, 64).Audio(VAudioFreeze::kOut);
  EXPECT_EQ(StateOf<VAudioFreeze>(*h).fadeStep, 1.0f);
  EXPECT_EQ(StateOf<VAudioFreeze>(*h).notFrozen, 0.0f);
  for (int32_t n = 1; n < 44100; ++n) ASSERT_NEAR(out[n], in[n - 1], 1e-6f) << n;
}

// An increasing ramp through two freezes of a one-beat loop: once each freeze has recorded
// its loop, the loop plays audio from after its own gate (values at or above the input at the
// gate), the second freeze as the first. The second gate rises between sixteenths, so its
// freeze starts blocks later.
TEST_F(AudioFreezeTest, EveryFreezeLoopsTheAudioAfterItsGate) {
  auto h = Make(120.0f);
  h->SetControl("LoopLength", 1.0f);
  const int32_t loop = 22050;
  const int32_t frames = 8 * loop;
  std::vector<float> ramp(frames);
  for (int32_t n = 0; n < frames; ++n) ramp[n] = static_cast<float>(n) / frames;
  h->SetAudioInput(VAudioFreeze::kIn, ramp);
  SongInfo* ctx = h->Context();
  std::vector<float> out;
  // Gate: off, on at 1 loop (a sixteenth), off at 3.5 loops, on again 1024 frames after the
  // sixteenth at 4.5 loops.
  const int32_t gates[] = {loop, 9 * loop / 2 + 1024};
  auto gateAt = [&](int32_t frame) {
    return (frame >= gates[0] && frame < 7 * loop / 2) || frame >= gates[1];
  };
  for (int32_t frame = 0; frame < frames; frame += 64) {
    ctx->songPosition = static_cast<double>(frame) * ctx->beatsPerSecond / ctx->rate;
    h->SetControl("Gate", gateAt(frame) ? 1.0f : 0.0f);
    const auto block = h->Render(64, 64).Audio(VAudioFreeze::kOut);
    out.insert(out.end(), block.begin(), block.end());
  }
  for (const int32_t gate : gates) {
    // The last half loop before the end of each freeze's third loop length: fully wet.
    for (int32_t n = gate + 5 * loop / 2 + 5513; n < gate + 3 * loop - 64; ++n) {
      ASSERT_GE(out[n], ramp[gate] - 1e-3f) << "gate at " << gate << ", frame " << n;
    }
  }
}

TEST_F(AudioFreezeTest, LoopReferenceStaysInsideTheLoop) {
  auto h = Make(120.0f);
  h->SetControl("LoopLength", 1.0f);
  h->SetControl("Speed", 1.0f);
  h->SetControl("Gate", 1.0f);
  h->Render(64, 64);
  VAudioFreeze::State& s = StateOf<VAudioFreeze>(*h);
  s.loopReference = 16777216.0f - 100.0f;  // where a float stops counting single frames
  h->Render(4096, 64);
  EXPECT_GE(s.loopReference, 0.0f);
  EXPECT_LT(s.loopReference, s.loopLength);
  const float before = s.loopReference;
  h->Render(64, 64);
  EXPECT_NEAR(std::fmod(s.loopReference - before + s.loopLength, s.loopLength), 64.0f, 0.01f);
}

}  // namespace
}  // namespace VDSP::fx_test
