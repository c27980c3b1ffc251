#include "dsp/kernels/osc_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/kernels/osc_core_reference.h"

namespace {

using VDSP::osclanes::SawGroup;

void RenderLanes(const SawGroup<4>& group, int32_t frames) {
  VDSP::osclanes::RenderSawLanes<4>(group, frames);
}
void RenderLanes(const SawGroup<8>& group, int32_t frames) {
  VDSP::osclanes::RenderSawLanes<8>(group, frames);
}
#if defined(__x86_64__)
[[gnu::target("avx2")]] void RenderLanesAVX2(const SawGroup<8>& group, int32_t frames) {
  VDSP::osclanes::RenderSawLanes<8>(group, frames);
}
#endif

// One voice of a test group: its core in the group, the same core rendered alone by the
// scalar block and the pooled reference core ticked sample by sample.
struct Voice {
  VOscCore lane;
  VOscCore alone;
  VOscCoreReference reference;
  float increment = 0.0f;
  float step = 0.0f;
  float gain = 0.0f;
  float gainStep = 0.0f;
};

// Voices at pitches up and down the range, running either way, with ramps of increment and
// gain that turn back at the ends of their ranges; one voice's ramp is broken (NaN).
std::vector<Voice> MakeVoices(int32_t count) {
  std::vector<Voice> voices(static_cast<size_t>(count));
  for (int32_t l = 0; l < count; ++l) {
    Voice& v = voices[l];
    const float direction = l % 3 == 2 ? -1.0f : 1.0f;
    v.increment = direction * (0.002f + 0.037f * static_cast<float>(l));
    v.step = direction * 0.00007f * static_cast<float>(l + 1);
    v.gain = 0.2f + 0.1f * static_cast<float>(l);
    v.gainStep = 0.0005f;
    const auto seed = static_cast<uint32_t>(101 + 17 * l);
    v.lane.m_noise.SetSeed(seed);
    v.alone.m_noise.SetSeed(seed);
    v.reference.m_noise.SetSeed(seed);
    v.lane.Reset(VOscCore::kSaw, v.increment, true);
    v.alone.Reset(VOscCore::kSaw, v.increment, true);
    v.reference.Reset(VOscCore::kSaw, v.increment, true);
  }
  return voices;
}

// Renders blocks of mixed lengths through a group of `count` voices and checks each voice
// against the scalar block (the same bits) and the reference ticks (within 1e-5).
template <int32_t N, class Render>
void CheckGroup(int32_t count, Render render) {
  SCOPED_TRACE(::testing::Message() << N << " lanes, " << count << " voices");
  std::vector<Voice> voices = MakeVoices(count);
  const int32_t blocks[] = {64, 1, 7, 130, 33, 2, 64, 5};
  float worst = 0.0f;
  for (int32_t round = 0; round < 30; ++round) {
    for (const int32_t frames : blocks) {
      // Voice 1 gets a broken ramp in one round: taken as increment 0, as alone.
      const bool broken = round == 3 && count > 1;
      std::vector<std::vector<float>> out(count, std::vector<float>(frames, 9.0f));
      std::vector<std::vector<float>> sync(count, std::vector<float>(frames, 9.0f));
      SawGroup<N> group;
      for (int32_t l = 0; l < count; ++l) {
        Voice& v = voices[l];
        const float step = broken && l == 1 ? std::numeric_limits<float>::quiet_NaN() : v.step;
        group.Add(&v.lane, v.increment, step, v.gain, v.gainStep, out[l].data(), sync[l].data());
      }
      group.Seal();
      render(group, frames);
      for (int32_t l = 0; l < count; ++l) {
        Voice& v = voices[l];
        const float step = broken && l == 1 ? std::numeric_limits<float>::quiet_NaN() : v.step;
        std::vector<float> aloneOut(frames), aloneSync(frames);
        v.alone.RenderSaw(frames, v.increment, step, v.gain, v.gainStep, aloneOut.data(),
                          aloneSync.data());
        const bool finite = std::isfinite(step);
        for (int32_t i = 0; i < frames; ++i) {
          ASSERT_EQ(out[l][i], aloneOut[i]) << "voice " << l << " sample " << i;
          ASSERT_EQ(sync[l][i], aloneSync[i]) << "voice " << l << " sample " << i;
        }
        // The reference core is ticked with the same running sums as the block ramps.
        float increment = finite ? v.increment : 0.0f;
        const float incrementStep = finite ? v.step : 0.0f;
        float gain = v.gain;
        for (int32_t i = 0; i < frames; ++i) {
          increment += incrementStep;
          gain += v.gainStep;
          float referenceSync = 0.0f;
          const float r = v.reference.TickSaw(increment, &referenceSync) * gain;
          worst = std::max(worst, std::fabs(out[l][i] - r));
          ASSERT_NEAR(sync[l][i], referenceSync, 1e-5f) << "voice " << l << " sample " << i;
        }
        if (finite) v.increment = increment;
        v.gain = gain;
        // Turn the ramps back before they leave the range they sweep.
        if (std::fabs(v.increment) > 0.45f || std::fabs(v.increment) < 0.001f) v.step = -v.step;
        if (v.gain > 1.5f || v.gain < 0.1f) v.gainStep = -v.gainStep;
      }
    }
  }
  EXPECT_LE(worst, 1e-5f);
}

class OscLanes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { VDSP::InitSharedTables(); }
};

TEST_F(OscLanes, GroupsRenderEachVoiceAsItRendersAlone) {
  for (const int32_t count : {1, 3, 4}) {
    CheckGroup<4>(count, [](const SawGroup<4>& g, int32_t f) { RenderLanes(g, f); });
  }
  for (const int32_t count : {2, 5, 8}) {
    CheckGroup<8>(count, [](const SawGroup<8>& g, int32_t f) { RenderLanes(g, f); });
  }
}

TEST_F(OscLanes, TheAVX2PathRendersTheSameWhereTheProcessorHasIt) {
#if defined(__x86_64__)
  if (!VDSP::lanes::ProcessorHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  for (const int32_t count : {6, 8}) {
    CheckGroup<8>(count, [](const SawGroup<8>& g, int32_t f) { RenderLanesAVX2(g, f); });
  }
#else
  GTEST_SKIP() << "not an x86-64 processor";
#endif
}

}  // namespace
