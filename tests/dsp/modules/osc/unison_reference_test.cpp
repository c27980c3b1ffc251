// The unison oscillators against their reference renders (one copy at a time, as they were
// written first; for the SH-101 style oscillator its own copy-by-copy path): the same seeds
// and control schedules must give the same samples within rounding, whatever order the
// copies are summed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/engine/module.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/osc/hypersaw.h"
#include "dsp/modules/osc/lane_width.h"
#include "dsp/modules/osc/mega.h"
#include "dsp/modules/osc/sh101.h"
#include "dsp/modules/osc/unison_reference.h"

namespace VDSP {
namespace {

constexpr int32_t kMaxFrames = 128;

// One voice state of a module driven by hand: its control values and output buffer.
template <class Module>
struct Voice {
  typename Module::State state;
  std::vector<float> controls = std::vector<float>(std::size(Module::kPorts));
  std::vector<const float*> controlIn;
  std::vector<float> out = std::vector<float>(kMaxFrames);
  std::vector<float> modulation = std::vector<float>(kMaxFrames);
  std::vector<float> sync = std::vector<float>(kMaxFrames);
  float* audioOut[1] = {out.data()};
  const float* audioIn[2] = {modulation.data(), sync.data()};

  Voice(const SongInfo& context, uint32_t seed) {
    for (size_t i = 0; i < controls.size(); ++i) {
      controls[i] = Module::kPorts[i].defaultValue;
      controlIn.push_back(&controls[i]);
    }
    if constexpr (requires { state.startSeed; }) {
      state.startSeed = seed;
    } else {
      state.coreSeed = seed;
      state.driftSeed = seed + 1;
    }
    Module::PrepareState(state, context);
    Module::ResetState(state);
  }
  VDSPBlock Block(const SongInfo& context, int32_t frames) const {
    VDSPBlock block;
    block.context = &context;
    block.frames = frames;
    block.framesInv = 1.0f / static_cast<float>(frames);
    block.controlIn = controlIn.data();
    block.audioIn = audioIn;
    block.audioOut = audioOut;
    return block;
  }
};

struct Setting {
  int32_t input;
  float value;
};

// A schedule: settings applied before the block with the same index. A case with `jumping`
// drives "ModIn" with white noise, so a modulated pulse width jumps every sample.
struct Case {
  const char* name;
  std::vector<std::vector<Setting>> steps;
  bool jumping = false;
};

// Renders a case through the module and its reference, blocks of mixed lengths with a slow
// modulator (or white noise) on "ModIn" (and a faster wave on a second audio input, the
// SH-101's "SyncIn"), and requires the same samples within 1e-5.
template <class M, class Reference>
void ExpectCaseLikeReference(const SongInfo& context, const Case& c, Reference reference) {
  const int32_t blocks[] = {64, 17, 128, 1, 64, 90, 64};
  Voice<M> voice(context, 4242u);
  Voice<M> model(context, 4242u);
  voice.controls[M::kSpread] = model.controls[M::kSpread] = 0.5f;  // copies apart
  float worst = 0.0f;
  float peak = 0.0f;
  int32_t time = 0;
  uint32_t noise = 12345u;
  for (int32_t round = 0; round < 40; ++round) {
    const size_t step = static_cast<size_t>(round) % (c.steps.size() + 2);
    if (step < c.steps.size()) {
      for (const Setting& s : c.steps[step]) {
        voice.controls[s.input] = s.value;
        model.controls[s.input] = s.value;
      }
    }
    for (const int32_t frames : blocks) {
      for (int32_t i = 0; i < frames; ++i, ++time) {
        noise = noise * 1664525u + 1013904223u;
        const float white = static_cast<float>(noise >> 8) * (2.0f / 16777216.0f) - 1.0f;
        voice.modulation[i] = model.modulation[i] =
            c.jumping ? white : 0.3f * std::sin(0.002f * time);
        voice.sync[i] = model.sync[i] = std::sin(0.037f * time);
      }
      M::Render(voice.state, voice.Block(context, frames));
      reference(model.state, model.Block(context, frames));
      for (int32_t i = 0; i < frames; ++i) {
        worst = std::max(worst, std::fabs(voice.out[i] - model.out[i]));
        peak = std::max(peak, std::fabs(model.out[i]));
      }
    }
  }
  EXPECT_GT(peak, 0.1f);
  EXPECT_LE(worst, 1e-5f);
}

// Every case on every lane width the processor has.
template <class M, class Reference>
void ExpectLikeReference(const std::vector<Case>& cases, Reference reference) {
  InitSharedTables();
  const std::unique_ptr<SongInfo> context = harness::MakeContext(1, kMaxFrames);
  for (const int32_t width : {4, 8}) {
    SetOscLaneWidth(width);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << OscLaneWidth() << " lanes");
      ExpectCaseLikeReference<M>(*context, c, reference);
    }
  }
  SetOscLaneWidth(0);
}

TEST(UnisonReference, HyperSawRendersWhatTheCopyByCopyReferenceRenders) {
  using M = VOscHyperSaw;
  ExpectLikeReference<M>(
      {
          {"nine copies", {{{M::kUnison, 9.0f}}}},
          {"counts that change",
           {{{M::kUnison, 2.5f}},
            {},
            {{M::kUnison, 7.3f}, {M::kSpread, 0.8f}},
            {},
            {{M::kUnison, 1.0f}}}},
          {"sub mix and sync pitch",
           {{{M::kUnison, 9.0f}, {M::kSawSub, 0.7f}, {M::kSyncPitch, 1.3f}},
            {},
            {{M::kPitch, 2.5f}, {M::kSawSub, 0.2f}}}},
          {"high and low pitches",
           {{{M::kUnison, 5.0f}, {M::kPitch, 3.8f}},
            {},
            {{M::kPitch, -3.0f}},
            {},
            {{M::kPitch, 1.0f}}}},
      },
      osctest::RenderHyperSawReference);
}

TEST(UnisonReference, MegaRendersWhatTheCopyByCopyReferenceRenders) {
  using M = VOscMega;
  ExpectLikeReference<M>(
      {
          {"nine copies of every waveform",
           {{{M::kUnison, 9.0f}, {M::kSawSqr, 0.5f}, {M::kOscSub, 0.3f}, {M::kModPwm, 0.2f}}}},
          {"counts that change",
           {{{M::kUnison, 2.5f}, {M::kSawSqr, 0.8f}},
            {},
            {{M::kUnison, 7.3f}, {M::kSpread, 0.9f}},
            {},
            {{M::kUnison, 1.0f}}}},
          {"modulation and sync pitch",
           {{{M::kUnison, 6.0f}, {M::kModFM, 0.4f}, {M::kModPM, 0.3f}, {M::kSyncPitch, 1.7f}},
            {},
            {{M::kPitch, 2.5f}, {M::kPwm, 0.1f}, {M::kSubPwm, 0.8f}}}},
          {"a pulse width that jumps every sample",
           {{{M::kUnison, 9.0f}, {M::kSawSqr, 0.5f}, {M::kOscSub, 0.3f}, {M::kModPwm, 0.2f}},
            {},
            {{M::kModPwm, 0.7f}, {M::kPitch, 2.0f}, {M::kSubPwm, 0.3f}},
            {},
            {{M::kModPwm, 0.05f}, {M::kPitch, -1.0f}}},
           true},
          {"high and low pitches",
           {{{M::kUnison, 5.0f}, {M::kPitch, 3.8f}, {M::kOscSub, 0.6f}},
            {},
            {{M::kPitch, -3.0f}},
            {},
            {{M::kPitch, 1.0f}}}},
      },
      osctest::RenderMegaReference);
}

TEST(UnisonReference, SH101RendersWhatItsCopyByCopyPathRenders) {
  using M = VOscSH101;
  const auto copyByCopy = [](M::State& s, const VDSPBlock& block) {
    const int32_t width = OscLaneWidth();
    SetOscLaneWidth(1);
    M::Render(s, block);
    SetOscLaneWidth(width);
  };
  ExpectLikeReference<M>(
      {
          {"five copies of saw, pulse and sub triangle",
           {{{M::kUnison, 5.0f},
             {M::kSaw, 1.0f},
             {M::kSqr, 0.5f},
             {M::kSubTri, 0.5f},
             {M::kModPWM, 0.2f}}}},
          {"every sub shape, sync pitch and counts that change",
           {{{M::kUnison, 3.5f},
             {M::kSubSin, 0.6f},
             {M::kSubSaw, 0.5f},
             {M::kSubSqr, 0.4f},
             {M::kSyncPitch, 1.3f}},
            {},
            {{M::kUnison, 5.0f}, {M::kSpread, 0.9f}, {M::kPwm, 0.2f}},
            {},
            {{M::kUnison, 1.0f}, {M::kSubSin, 0.0f}}}},
          {"external sync",
           {{{M::kSync, 1.0f}, {M::kUnison, 4.0f}, {M::kSaw, 1.0f}, {M::kSubSin, 0.5f}},
            {},
            {{M::kSubTri, 0.7f}, {M::kSqr, 0.6f}}}},
          {"a pulse width that jumps every sample",
           {{{M::kUnison, 5.0f},
             {M::kSaw, 1.0f},
             {M::kSqr, 0.5f},
             {M::kSubTri, 0.5f},
             {M::kModPWM, 0.2f}},
            {},
            {{M::kModPWM, 0.7f}, {M::kPitch, 1.5f}, {M::kSubSaw, 0.4f}},
            {},
            {{M::kModPWM, 0.05f}, {M::kPitch, -1.0f}}},
           true},
          {"noise on and off",
           {{{M::kUnison, 4.0f}, {M::kSaw, 1.0f}, {M::kNoise, 0.3f}}, {}, {{M::kNoise, 0.0f}}, {}}},
          {"high and low pitches",
           {{{M::kUnison, 5.0f}, {M::kPitch, 2.5f}, {M::kSqr, 1.0f}, {M::kSubSqr, 0.5f}},
            {},
            {{M::kPitch, -2.0f}},
            {},
            {{M::kPitch, 1.0f}}}},
      },
      copyByCopy);
}

}  // namespace
}  // namespace VDSP
