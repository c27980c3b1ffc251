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

using VDSP::osclanes::WaveGroup;

template <int32_t N>
void RenderGroup(const WaveGroup<N>& group, int32_t waveform, int32_t frames) {
  if (waveform == VOscCore::kSquare) {
    VDSP::osclanes::RenderSquareLanes<N>(group, frames);
  } else if (waveform == VOscCore::kTriangle) {
    VDSP::osclanes::RenderTriangleLanes<N>(group, frames);
  } else {
    VDSP::osclanes::RenderSawLanes<N>(group, frames);
  }
}
void RenderLanes(const WaveGroup<4>& group, int32_t waveform, int32_t frames) {
  RenderGroup<4>(group, waveform, frames);
}
void RenderLanes(const WaveGroup<8>& group, int32_t waveform, int32_t frames) {
  RenderGroup<8>(group, waveform, frames);
}
#if defined(__x86_64__)
[[gnu::target("avx2")]] void RenderLanesAVX2(const WaveGroup<8>& group, int32_t waveform,
                                             int32_t frames) {
  RenderGroup<8>(group, waveform, frames);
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
  float width = 0.5f;
  float widthStep = 0.0f;
};

// The waveforms with a lane path.
struct WaveCase {
  const char* name;
  int32_t waveform;
};
constexpr WaveCase kWaves[] = {
    {"saw", VOscCore::kSaw},
    {"pulse", VOscCore::kSquare},
    {"triangle", VOscCore::kTriangle},
};

// Voices at pitches up and down the range, running either way, with ramps of increment,
// pulse width and gain that turn back at the ends of their ranges (the widths sweep past 0
// and 1 and jump between blocks); one voice's ramp is broken (NaN).
std::vector<Voice> MakeVoices(int32_t count, int32_t waveform) {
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
    v.width = 0.1f + 0.11f * static_cast<float>(l);
    v.widthStep = (l % 2 == 0 ? 1.0f : -1.0f) * 0.0002f * static_cast<float>(l + 1);
    v.lane.Reset(waveform, v.increment, true);
    v.alone.Reset(waveform, v.increment, true);
    v.reference.Reset(waveform, v.increment, true);
  }
  return voices;
}

// Renders blocks of mixed lengths through a group of `count` voices and checks each voice
// against the scalar block (the same bits) and the reference ticks (within 1e-5).
template <int32_t N, class Render>
void CheckGroup(const WaveCase& wave, int32_t count, Render render) {
  SCOPED_TRACE(::testing::Message() << wave.name << ", " << N << " lanes, " << count << " voices");
  std::vector<Voice> voices = MakeVoices(count, wave.waveform);
  const int32_t blocks[] = {64, 1, 7, 130, 33, 2, 64, 5};
  float worst = 0.0f;
  for (int32_t round = 0; round < 30; ++round) {
    for (const int32_t frames : blocks) {
      // Voice 1 gets a broken ramp in one round: taken as increment 0, as alone.
      const bool broken = round == 3 && count > 1;
      std::vector<std::vector<float>> out(count, std::vector<float>(frames, 9.0f));
      std::vector<std::vector<float>> sync(count, std::vector<float>(frames, 9.0f));
      WaveGroup<N> group;
      for (int32_t l = 0; l < count; ++l) {
        Voice& v = voices[l];
        const float step = broken && l == 1 ? std::numeric_limits<float>::quiet_NaN() : v.step;
        group.Add(&v.lane, v.increment, step, v.gain, v.gainStep, out[l].data(), sync[l].data(),
                  v.width, v.widthStep);
      }
      group.Seal();
      render(group, wave.waveform, frames);
      for (int32_t l = 0; l < count; ++l) {
        Voice& v = voices[l];
        const float step = broken && l == 1 ? std::numeric_limits<float>::quiet_NaN() : v.step;
        std::vector<float> aloneOut(frames), aloneSync(frames);
        if (wave.waveform == VOscCore::kSquare) {
          v.alone.RenderSquare(frames, v.increment, step, v.width, v.widthStep, v.gain, v.gainStep,
                               aloneOut.data(), aloneSync.data());
        } else if (wave.waveform == VOscCore::kTriangle) {
          v.alone.RenderTriangle(frames, v.increment, step, v.gain, v.gainStep, aloneOut.data(),
                                 aloneSync.data());
        } else {
          v.alone.RenderSaw(frames, v.increment, step, v.gain, v.gainStep, aloneOut.data(),
                            aloneSync.data());
        }
        const bool finite = std::isfinite(step);
        for (int32_t i = 0; i < frames; ++i) {
          ASSERT_EQ(out[l][i], aloneOut[i]) << "voice " << l << " sample " << i;
          ASSERT_EQ(sync[l][i], aloneSync[i]) << "voice " << l << " sample " << i;
        }
        // The reference core is ticked with the same running sums as the block ramps.
        float increment = finite ? v.increment : 0.0f;
        const float incrementStep = finite ? v.step : 0.0f;
        float gain = v.gain;
        float width = v.width;
        for (int32_t i = 0; i < frames; ++i) {
          increment += incrementStep;
          width += v.widthStep;
          gain += v.gainStep;
          float referenceSync = 0.0f;
          float r = 0.0f;
          if (wave.waveform == VOscCore::kSquare) {
            r = v.reference.TickSquare(increment, width, &referenceSync);
          } else if (wave.waveform == VOscCore::kTriangle) {
            r = v.reference.TickTriangle(increment, &referenceSync);
          } else {
            r = v.reference.TickSaw(increment, &referenceSync);
          }
          r *= gain;
          worst = std::max(worst, std::fabs(out[l][i] - r));
          ASSERT_NEAR(sync[l][i], referenceSync, 1e-5f) << "voice " << l << " sample " << i;
        }
        if (finite) v.increment = increment;
        v.gain = gain;
        // Turn the ramps back before they leave the range they sweep; every fifth block the
        // width jumps by a quarter.
        if (std::fabs(v.increment) > 0.45f || std::fabs(v.increment) < 0.001f) v.step = -v.step;
        if (v.gain > 1.5f || v.gain < 0.1f) v.gainStep = -v.gainStep;
        v.width = width;
        if (v.width > 1.1f || v.width < -0.1f) v.widthStep = -v.widthStep;
        if (round % 5 == 4) v.width = v.width > 0.5f ? v.width - 0.25f : v.width + 0.25f;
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
  for (const WaveCase& wave : kWaves) {
    for (const int32_t count : {1, 3, 4}) {
      CheckGroup<4>(wave, count, [](const WaveGroup<4>& g, int32_t waveform, int32_t f) {
        RenderLanes(g, waveform, f);
      });
    }
    for (const int32_t count : {2, 5, 8}) {
      CheckGroup<8>(wave, count, [](const WaveGroup<8>& g, int32_t waveform, int32_t f) {
        RenderLanes(g, waveform, f);
      });
    }
  }
}

TEST_F(OscLanes, TheAVX2PathRendersTheSameWhereTheProcessorHasIt) {
#if defined(__x86_64__)
  if (!VDSP::lanes::ProcessorHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  for (const WaveCase& wave : kWaves) {
    for (const int32_t count : {6, 8}) {
      CheckGroup<8>(wave, count, [](const WaveGroup<8>& g, int32_t waveform, int32_t f) {
        RenderLanesAVX2(g, waveform, f);
      });
    }
  }
#else
  GTEST_SKIP() << "not an x86-64 processor";
#endif
}

}  // namespace
