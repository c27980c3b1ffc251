// Checks shared by the mixer tests: the settled output for constant inputs (a table of laws)
// and the glide of a gain jump (no click, settled within 1 ms).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "dsp/engine/node.h"
#include "dsp/harness/module_harness.h"

namespace VDSP::mixertest {

using Controls = std::vector<std::pair<const char*, float>>;

// Gives every voice its own value of the named control input: no range limit, as a
// connection would deliver it.
inline void SetControls(harness::ModuleHarness& h, const Controls& controls) {
  for (const auto& [name, value] : controls) {
    const VDSPPortID id = h.Node()->FindInputPort(name);
    ASSERT_EQ(id.m_type, kPortControlIn) << name;
    h.SetAllVoicesControl(id.m_index, value);
  }
}

// One row of a law table: constant inputs and controls, and the outputs once settled.
struct Law {
  const char* name;
  std::function<VDSPNode*()> make;
  Controls controls;
  std::vector<float> inputs;                       // per audio input, constant
  std::vector<std::pair<int32_t, float>> outputs;  // audio output index, settled value
  float tolerance = 1e-5f;                         // relative to max(1, |value|)
};

inline void CheckLaws(std::span<const Law> laws) {
  constexpr int32_t kFrames = 4096;
  for (const Law& law : laws) {
    harness::ModuleHarness h(law.make(), {.maxBlockFrames = 64});
    SetControls(h, law.controls);
    for (size_t k = 0; k < law.inputs.size(); ++k) {
      h.SetAudioInput(static_cast<int32_t>(k), std::vector<float>(kFrames, law.inputs[k]));
    }
    const auto out = h.Render(kFrames, 64);
    for (const auto& [output, value] : law.outputs) {
      const float got = out.Audio(output).back();
      EXPECT_NEAR(got, value, law.tolerance * std::max(1.0f, std::fabs(value)))
          << law.name << ", output " << output;
    }
  }
}

// A gain jump from 0 (controls `before`) to 1 (controls `after`) with every audio input at 1.
struct Jump {
  const char* name;
  std::function<VDSPNode*()> make;
  Controls before;
  Controls after;
  int32_t output = 0;
  bool smoothed = true;  // followed by the 1 kHz one-pole
  float settled = 1.0f;  // the output at gain 1
};

// The output never moves by more than 1/N per sample (N the block length) and, for the
// smoothed gains, is within 0.1 % of its settled value by 1 ms after the block that ramps
// (the others are there when the next block starts).
inline void CheckGlide(const Jump& jump) {
  constexpr int32_t kBlock = 64;
  constexpr int32_t kOneMs = 44;  // at 44.1 kHz
  harness::ModuleHarness h(jump.make(), {.maxBlockFrames = kBlock});
  for (int32_t k = 0; k < h.Node()->GetAudioInCount(); ++k) {
    h.SetAudioInput(k, std::vector<float>(8 * kBlock, 1.0f));
  }
  SetControls(h, jump.before);
  const auto silent = h.Render(4 * kBlock, kBlock);
  EXPECT_NEAR(silent.Audio(jump.output).back(), 0.0f, 1e-6f) << jump.name;
  SetControls(h, jump.after);
  const auto out = h.Render(4 * kBlock, kBlock);
  const std::vector<float>& y = out.Audio(jump.output);
  float previous = silent.Audio(jump.output).back();
  float largest = 0.0f;
  for (float x : y) {
    largest = std::max(largest, std::fabs(x - previous));
    previous = x;
  }
  EXPECT_LE(largest, (1.0f / kBlock) * (1.0f + 1e-4f)) << jump.name;
  if (jump.smoothed) {
    EXPECT_NEAR(y[kBlock - 1 + kOneMs], jump.settled, 1e-3f) << jump.name;
  } else {
    EXPECT_NEAR(y[kBlock], jump.settled, 1e-5f) << jump.name;
  }
}

}  // namespace VDSP::mixertest
