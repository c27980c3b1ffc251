// The unison oscillators against their reference renders (one copy at a time, as they were
// written first; for the SH-101 style oscillator its own copy-by-copy path): the same seeds
// and control schedules must give the same samples within rounding, whatever order the
// copies are summed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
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

// The output's bits, pinned: renders of fixed settings at several unison counts on every
// lane width, each reduced to a 64-bit FNV-1a digest of its samples' bits. The digests were
// taken from the render as it stood before its inner loops were reworked for speed; any change
// of operation order shows as a different digest.
struct Sound {
  const char* name;
  std::vector<Setting> settings;
  bool jumping;
};
struct Pinned {
  int32_t sound;  // an index into the sounds
  float unison;
  uint64_t digest[3];  // lane widths 1, 4 and 8
};

template <class M>
uint64_t RenderDigest(const SongInfo& context, const Sound& sound, float unison) {
  const int32_t blocks[] = {64, 17, 128, 1, 64, 90, 64};
  Voice<M> voice(context, 777u);
  voice.controls[M::kSpread] = 0.5f;
  voice.controls[M::kUnison] = unison;
  for (const Setting& s : sound.settings) voice.controls[s.input] = s.value;
  uint64_t digest = 0xcbf29ce484222325;
  int32_t time = 0;
  uint32_t noise = 999u;
  for (int32_t round = 0; round < 12; ++round) {
    for (const int32_t frames : blocks) {
      for (int32_t i = 0; i < frames; ++i, ++time) {
        noise = noise * 1664525u + 1013904223u;
        const float white = static_cast<float>(noise >> 8) * (2.0f / 16777216.0f) - 1.0f;
        voice.modulation[i] = sound.jumping ? white : 0.3f * std::sin(0.002f * time);
        voice.sync[i] = std::sin(0.037f * time);
      }
      M::Render(voice.state, voice.Block(context, frames));
      for (int32_t i = 0; i < frames; ++i) {
        digest = (digest ^ std::bit_cast<uint32_t>(voice.out[i])) * 0x100000001b3;
      }
    }
  }
  return digest;
}

// Every pinned render on every lane width the processor has (a width it lacks falls back to
// a narrower one, whose digest is then the one expected); the width of 8 with and without the
// groups of 16 lanes, which must give the same bits.
template <class M>
void ExpectPinnedRenders(const std::vector<Sound>& sounds, const std::vector<Pinned>& renders) {
  InitSharedTables();
  const std::unique_ptr<SongInfo> context = harness::MakeContext(1, kMaxFrames);
  const int32_t widths[] = {1, 4, 8, 8};
  bool sixteen = false;
  for (const int32_t width : widths) {
    SetOscLaneWidth(width);
    AllowOscSixteenLanes(sixteen);
    const int32_t used = OscLaneWidth();
    const int32_t column = used == 1 ? 0 : (used == 4 ? 1 : 2);
    for (const Pinned& p : renders) {
      const Sound& sound = sounds[static_cast<size_t>(p.sound)];
      SCOPED_TRACE(::testing::Message()
                   << sound.name << ", unison " << p.unison << ", " << used << " lanes"
                   << (OscSixteenLanes() ? " in groups of 16" : ""));
      const uint64_t digest = RenderDigest<M>(*context, sound, p.unison);
      EXPECT_EQ(digest, p.digest[column]) << std::hex << "0x" << digest;
    }
    sixteen = width == 8;
  }
  AllowOscSixteenLanes(true);
  SetOscLaneWidth(0);
}

TEST(UnisonReference, MegaKeepsItsOutputBitsAtEveryUnisonCount) {
  using M = VOscMega;
  const std::vector<Sound> sounds = {
      {"double saw", {}, false},
      {"pulse, width jumping", {{M::kSawSqr, 1.0f}, {M::kModPwm, 0.3f}}, true},
      {"sub pulse", {{M::kOscSub, 1.0f}, {M::kSubPwm, 0.3f}}, false},
      {"mix, FM, PM and sync pitch",
       {{M::kSawSqr, 0.5f},
        {M::kOscSub, 0.3f},
        {M::kModFM, 0.4f},
        {M::kModPM, 0.3f},
        {M::kSyncPitch, 1.7f},
        {M::kModPwm, 0.2f}},
       false},
      {"mix, FM, PM and sync pitch, modulation jumping",
       {{M::kSawSqr, 0.5f},
        {M::kOscSub, 0.3f},
        {M::kModFM, 0.4f},
        {M::kModPM, 0.3f},
        {M::kSyncPitch, 1.7f},
        {M::kModPwm, 0.2f}},
       true},
      {"high pitch", {{M::kPitch, 3.8f}, {M::kOscSub, 0.6f}}, false},
  };
  ExpectPinnedRenders<M>(
      sounds, {
                  {0, 1.0f, {0xc846ecefa3143605, 0xc846ecefa3143605, 0xc846ecefa3143605}},
                  {0, 4.5f, {0xf642ee0994c1c6d7, 0xf642ee0994c1c6d7, 0x22bc509e93f27c53}},
                  {0, 9.0f, {0xf33671ab4d6f329e, 0xf33671ab4d6f329e, 0x91f9a786c9636d54}},
                  {1, 1.0f, {0x680256c821d936c4, 0x680256c821d936c4, 0x680256c821d936c4}},
                  {1, 8.0f, {0xb67ceaa90dd34218, 0xb67ceaa90dd34218, 0x9420670eeec60925}},
                  {1, 9.0f, {0x9620843295321792, 0x9620843295321792, 0xfec21cf93baa9aef}},
                  {2, 5.0f, {0x4c8bf9a170b3a0b1, 0x4c8bf9a170b3a0b1, 0x98973e2ab71fe870}},
                  {2, 9.0f, {0x92b4098515912a89, 0x92b4098515912a89, 0xae14f61a2f4ab67f}},
                  {3, 3.0f, {0xf74278535de5e520, 0xf74278535de5e520, 0xf74278535de5e520}},
                  {4, 9.0f, {0xb4bd46f259036a62, 0xb4bd46f259036a62, 0xa7add4edf84ca21c}},
                  {5, 7.3f, {0x9ffb408767d92850, 0x9ffb408767d92850, 0xbf7f6f1f45313d8f}},
              });
}

TEST(UnisonReference, SH101KeepsItsOutputBitsAtEveryUnisonCount) {
  using M = VOscSH101;
  const std::vector<Sound> sounds = {
      {"saw, pulse and sub triangle, width jumping",
       {{M::kSaw, 1.0f}, {M::kSqr, 0.5f}, {M::kSubTri, 0.5f}, {M::kModPWM, 0.2f}},
       true},
      {"every sub shape and sync pitch",
       {{M::kSubSin, 0.6f},
        {M::kSubSaw, 0.5f},
        {M::kSubSqr, 0.4f},
        {M::kSyncPitch, 1.3f},
        {M::kPwm, 0.2f}},
       false},
      {"external sync",
       {{M::kSync, 1.0f}, {M::kSaw, 1.0f}, {M::kSubSin, 0.5f}, {M::kSqr, 0.6f}},
       false},
      {"noise", {{M::kSaw, 1.0f}, {M::kNoise, 0.3f}}, false},
      {"high pitch", {{M::kPitch, 2.5f}, {M::kSqr, 1.0f}, {M::kSubSqr, 0.5f}}, false},
  };
  ExpectPinnedRenders<M>(
      sounds, {
                  {0, 1.0f, {0x9bc30a1e4c307654, 0xc2804fecaf0b4d51, 0xc2804fecaf0b4d51}},
                  {0, 3.5f, {0x99d86b5d01d92c8b, 0x9f26557a70c30909, 0x9f26557a70c30909}},
                  {0, 5.0f, {0x8230dd58c920b530, 0xcf6796c8f48ce879, 0x5763d7aba959679c}},
                  {1, 2.0f, {0xcbb9248b222bff34, 0x8cd2da8ad6f5893b, 0x8cd2da8ad6f5893b}},
                  {1, 5.0f, {0xe46682e7f8d691a6, 0x14c0235687639a5, 0xf25961f0c3560d05}},
                  {2, 4.0f, {0x97d84a6fd7840812, 0xd3aae9aecb183d95, 0xd3aae9aecb183d95}},
                  {2, 5.0f, {0x55e034a8b2ffa3bc, 0x730d0a271c7d68b1, 0x219dfc39a6895f30}},
                  {3, 5.0f, {0x90d9e397e375f7b9, 0x90d9e397e375f7b9, 0x90d9e397e375f7b9}},
                  {4, 5.0f, {0xc2316c0dfed689bb, 0x53a31f846c562fe5, 0xfc51b3477c072475}},
              });
}

}  // namespace
}  // namespace VDSP
