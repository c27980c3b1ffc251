// Checks that a filter renders a voice the same in a group of voices side by side (a
// polyphonic node: groups of 4, or of 8 where the processor has AVX2) as alone (a monophonic
// node, whose voice takes the one-voice render).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/harness/module_harness.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/filter/filter_signals.h"

namespace VDSP::filtertest {

// Gives voice `v` of the node the noise seed 1000 + first + v (a voice's noise, where it has
// one, starts alike in every node).
template <class Module>
void SeedVoiceNoise(VDSPNode* node, int32_t first = 0) {
  auto* module = static_cast<Module*>(node);
  for (int32_t v = 0; v < module->GetVoiceCount(); ++v) {
    auto& s = module->GetKernelVoice(v)->GetState();
    const uint32_t seed = 1000u + static_cast<uint32_t>(first + v);
    if constexpr (requires { s.svf.startSeed; }) {
      s.svf.startSeed = seed;
      s.svf.noise.SetSeed(seed);
    } else if constexpr (requires { s.noise.SetSeed(seed); }) {
      s.startSeed = seed;
      s.noise.SetSeed(seed);
    } else if constexpr (requires { s.seed; }) {
      s.startSeed = s.seed = seed;
    }
  }
}

// Seven voices of a polyphonic node, each with its own input, modulation, pitch, resonance
// (0 to resMax), drives and mode (voices 5 and 6 in modes 5 and 6 modulo `modes`), so that
// voices of different loops are grouped apart and groups are full or partly filled, against
// each voice rendered alone by a monophonic node. Blocks of changing length (one of a single
// frame) run. `wide` allows the groups of 8. Every sample agrees within 1e-6 relative.
template <class Module>
void ExpectGroupedVoicesMatchVoicesAlone(float resMax, int32_t modes, bool wide) {
  constexpr int32_t kVoices = 7;
  constexpr int32_t kFrames = 1024;
  const std::vector<int32_t> blocks = {64, 17, 1,  46, 64, 64, 64, 64, 64,
                                       64, 64, 64, 64, 64, 64, 64, 64, 64};
  SCOPED_TRACE(std::string(Module::kClassID) + (wide ? " in groups of 8" : " in groups of 4"));
  auto knobs = [&](int32_t v) {
    struct {
      float pitch, res, drive, mode, pm, fm, tone, mix;
    } k{-1.5f + 0.6f * static_cast<float>(v),
        resMax * static_cast<float>(v) / (kVoices - 1),
        0.7f + 0.2f * static_cast<float>(v),
        static_cast<float>(v < 5 ? 0 : v % modes),
        v % 3 == 0 ? 0.3f : 0.0f,
        v % 2 == 0 ? 0.2f : 0.0f,
        static_cast<float>(v) / kVoices,
        static_cast<float>(v) / kVoices};
    return k;
  };
  auto bind = [&](harness::ModuleHarness& h, int32_t voice, int32_t source) {
    const auto k = knobs(source);
    auto* node = h.Node();
    for (int32_t i = 0; i < node->GetControlInCount(); ++i) {
      const std::string name = node->GetControlIn(i)->GetName();
      const float value = name == "Pitch"                         ? k.pitch
                          : name == "Res"                         ? k.res
                          : name == "Drive" || name == "OutDrive" ? k.drive
                          : name == "Mode"                        ? k.mode
                          : name == "PM"                          ? k.pm
                          : name == "FM"                          ? k.fm
                          : name == "Tone"                        ? k.tone
                          : name == "Mix"                         ? k.mix
                                          : node->GetControlIn(i)->GetValue();
      h.SetVoiceControl(voice, i, value);
    }
    for (int32_t i = 0; i < node->GetAudioInCount(); ++i) {
      h.SetVoiceAudioInput(
          voice, i,
          Noise(kFrames, i == 0 ? 1.5f : 1.0f, static_cast<uint32_t>(40 + source * 4 + i)));
    }
  };
  lanes::AllowWideLanes(wide);
  harness::ModuleHarness together(new Module(), {.maxBlockFrames = 64, .voices = kVoices});
  for (int32_t v = 0; v < kVoices; ++v) bind(together, v, v);
  SeedVoiceNoise<Module>(together.Node());
  const harness::Rendered grouped = together.RenderBlocks(blocks);
  lanes::AllowWideLanes(true);
  for (int32_t v = 0; v < kVoices; ++v) {
    auto* node = new Module();
    node->SetPoly(false);
    harness::ModuleHarness alone(node, {.maxBlockFrames = 64});
    bind(alone, 0, v);
    SeedVoiceNoise<Module>(alone.Node(), v);
    const harness::Rendered single = alone.RenderBlocks(blocks);
    for (size_t output = 0; output < grouped.audio.size(); ++output) {
      const std::vector<float>& a = grouped.audio[output][static_cast<size_t>(v)];
      const std::vector<float>& b = single.audio[output][0];
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_NEAR(a[i], b[i], 1e-6f * (1.0f + std::fabs(b[i])))
            << "voice " << v << " output " << output << " frame " << i;
      }
    }
  }
}

// Renders `count` voices of a polyphonic node side by side, all in mode `mode`, each with its
// own input, pitch, resonance (0 to resMax) and drive, the cutoff modulated per sample when
// `modulated` ("PM" and "FM" set, noise on "ModIn"). `narrow` lets runs of few voices take the
// narrow forms (one voice on floats, up to four in a group of 4) and forbids the groups of 8;
// otherwise every run is one group of the widest width.
template <class Module>
harness::Rendered RenderRuns(int32_t count, int32_t mode, bool modulated, float resMax,
                             bool narrow) {
  constexpr int32_t kFrames = 600;
  const std::vector<int32_t> blocks = {64, 17, 1, 46, 64, 64, 64, 64, 64, 64, 64, 64};
  lanes::AllowNarrowLanes(narrow);
  lanes::AllowWideLanes(!narrow);
  harness::ModuleHarness h(new Module(), {.maxBlockFrames = 64, .voices = count});
  auto* node = h.Node();
  for (int32_t v = 0; v < count; ++v) {
    const float share = static_cast<float>(v) / 4.0f;
    for (int32_t i = 0; i < node->GetControlInCount(); ++i) {
      const std::string name = node->GetControlIn(i)->GetName();
      const float value = name == "Pitch" ? -1.5f + 0.7f * static_cast<float>(v)
                          : name == "Res" ? resMax * share
                          : name == "Drive" || name == "OutDrive"
                              ? 0.7f + 0.2f * static_cast<float>(v)
                          : name == "Mode"                  ? static_cast<float>(mode)
                          : name == "PM"                    ? (modulated ? 0.3f : 0.0f)
                          : name == "FM"                    ? (modulated ? 0.2f : 0.0f)
                          : name == "Tone" || name == "Mix" ? share * 0.8f
                                                            : node->GetControlIn(i)->GetValue();
      h.SetVoiceControl(v, i, value);
    }
    for (int32_t i = 0; i < node->GetAudioInCount(); ++i) {
      h.SetVoiceAudioInput(
          v, i, Noise(kFrames, i == 0 ? 1.5f : 1.0f, static_cast<uint32_t>(70 + v * 4 + i)));
    }
  }
  SeedVoiceNoise<Module>(node);
  harness::Rendered out = h.RenderBlocks(blocks);
  lanes::AllowNarrowLanes(true);
  lanes::AllowWideLanes(true);
  return out;
}

// A voice renders the same bits whether its run takes a narrow form or the widest group: 1, 3
// and 6 voices (a voice on floats, a group of 4, groups of 4 and 2) against one widest group,
// in every mode, on the plain path and, where the module has one, on the modulated path.
template <class Module>
void ExpectNarrowRunsMatchWideRuns(float resMax, int32_t modes) {
  bool hasModulation = false;
  {
    Module probe;
    for (int32_t i = 0; i < probe.GetControlInCount(); ++i) {
      hasModulation = hasModulation || std::string(probe.GetControlIn(i)->GetName()) == "PM";
    }
  }
  for (int32_t mode = 0; mode < modes; ++mode) {
    for (const bool modulated : {false, true}) {
      if (modulated && !hasModulation) continue;
      for (const int32_t count : {1, 3, 6}) {
        SCOPED_TRACE(std::string(Module::kClassID) + " mode " + std::to_string(mode) +
                     (modulated ? " modulated, " : ", ") + std::to_string(count) + " voices");
        const harness::Rendered narrow = RenderRuns<Module>(count, mode, modulated, resMax, true);
        const harness::Rendered wide = RenderRuns<Module>(count, mode, modulated, resMax, false);
        ASSERT_EQ(narrow.audio.size(), wide.audio.size());
        for (size_t output = 0; output < wide.audio.size(); ++output) {
          for (int32_t v = 0; v < count; ++v) {
            const std::vector<float>& a = narrow.audio[output][static_cast<size_t>(v)];
            const std::vector<float>& b = wide.audio[output][static_cast<size_t>(v)];
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) {
              uint32_t bitsA = 0;
              uint32_t bitsB = 0;
              std::memcpy(&bitsA, &a[i], sizeof(bitsA));
              std::memcpy(&bitsB, &b[i], sizeof(bitsB));
              ASSERT_EQ(bitsA, bitsB) << "output " << output << " voice " << v << " frame " << i
                                      << ": " << a[i] << " against " << b[i];
            }
          }
        }
      }
    }
  }
}

}  // namespace VDSP::filtertest
