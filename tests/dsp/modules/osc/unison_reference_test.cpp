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

// Drives oscillator voices by hand through blocks of mixed lengths and checks them in two ways:
// against a second voice rendered by a reference, within a tolerance, and against stored digests
// of the exact output bits. A voice owns its controls and audio buffers and lends pointers to them
// to each block. The lane width and the permission for groups of 16 lanes are shared by the whole
// process, so the helpers set them before rendering and put them back at the end. This constant is
// the capacity of each voice buffer, so no block length in the schedules may exceed it.
constexpr int32_t kMaxFrames = 128;

// One voice state of a module driven by hand: its control values and output buffer.
template <class Module>
struct Voice {
  typename Module::State state;
  // The size is final from here on, because controlIn keeps pointers to the elements.
  std::vector<float> controls = std::vector<float>(std::size(Module::kPorts));
  std::vector<const float*> controlIn;
  std::vector<float> out = std::vector<float>(kMaxFrames);
  std::vector<float> modulation = std::vector<float>(kMaxFrames);
  std::vector<float> sync = std::vector<float>(kMaxFrames);
  // Members are initialised in the order they are declared, so these pointer arrays must stay
  // below the vectors they point into. A copied voice would still point into the buffers of its
  // source.
  float* audioOut[1] = {out.data()};
  const float* audioIn[2] = {modulation.data(), sync.data()};

  // Starts from the port defaults and sets the seeds before PrepareState and ResetState run, so
  // two voices built with one seed begin alike.
  Voice(const SongInfo& context, uint32_t seed) {
    for (size_t i = 0; i < controls.size(); ++i) {
      controls[i] = Module::kPorts[i].defaultValue;
      controlIn.push_back(&controls[i]);
    }
    // The choice is made at compile time by what the State has: either one startSeed, or a
    // coreSeed and a driftSeed that get neighbouring values such as 4242 and 4243.
    if constexpr (requires { state.startSeed; }) {
      state.startSeed = seed;
    } else {
      state.coreSeed = seed;
      state.driftSeed = seed + 1;
    }
    Module::PrepareState(state, context);
    Module::ResetState(state);
  }
  // The block only borrows this voice's buffers, so the voice must outlive it. The length must be
  // at least 1, for the division, and at most kMaxFrames.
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
  // An index into the module's kPorts and thus into the voice's controls; it is used without a
  // range check.
  int32_t input;
  float value;
};

// A schedule: settings applied before the block with the same index. A case with `jumping`
// drives "ModIn" with white noise, so a modulated pulse width jumps every sample.
struct Case {
  const char* name;
  // One step holds for a whole pass over the list of block lengths, and an empty step keeps the
  // values for one more pass.
  std::vector<std::vector<Setting>> steps;
  bool jumping = false;
};

// Renders a case through the module and its reference, blocks of mixed lengths with a slow
// modulator (or white noise) on "ModIn" (and a faster wave on a second audio input, the
// SH-101's "SyncIn"), and requires the same samples within 1e-5.
template <class M, class Reference>
void ExpectCaseLikeReference(const SongInfo& context, const Case& c, Reference reference) {
  // One pass is 428 samples, so 40 rounds compare 17,120. The lengths include the shortest block
  // possible and a full one.
  const int32_t blocks[] = {64, 17, 128, 1, 64, 90, 64};
  Voice<M> voice(context, 4242u);
  Voice<M> model(context, 4242u);
  voice.controls[M::kSpread] = model.controls[M::kSpread] = 0.5f;  // copies apart
  float worst = 0.0f;
  float peak = 0.0f;
  int32_t time = 0;
  uint32_t noise = 12345u;
  for (int32_t round = 0; round < 40; ++round) {
    // Two rounds without changes follow the last step before the schedule starts again. With five
    // steps a lap is seven rounds: 0 to 4 apply steps, 5 and 6 hold, and 7 applies the first step
    // again.
    const size_t step = static_cast<size_t>(round) % (c.steps.size() + 2);
    if (step < c.steps.size()) {
      for (const Setting& s : c.steps[step]) {
        // Controls are not set back between laps, so a value that no other step changes stays for
        // the rest of the case.
        voice.controls[s.input] = s.value;
        model.controls[s.input] = s.value;
      }
    }
    for (const int32_t frames : blocks) {
      for (int32_t i = 0; i < frames; ++i, ++time) {
        // Unsigned arithmetic wraps by definition, which keeps the sequence the same on every
        // platform. The upper 24 bits fit a float exactly and are scaled to the range from -1 up
        // to, but not including, 1.
        noise = noise * 1664525u + 1013904223u;
        const float white = static_cast<float>(noise >> 8) * (2.0f / 16777216.0f) - 1.0f;
        // The time runs on across blocks and rounds, so the sine has no jump at a block border
        // that could hide or cause a difference.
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
  // Two silent renders would agree perfectly, so the reference has to be audible for the
  // comparison to count.
  EXPECT_GT(peak, 0.1f);
  EXPECT_LE(worst, 1e-5f);
}

// Every case on every lane width the processor has.
template <class M, class Reference>
void ExpectLikeReference(const std::vector<Case>& cases, Reference reference) {
  InitSharedTables();
  const std::unique_ptr<SongInfo> context = harness::MakeContext(1, kMaxFrames);
  // Width 1 is left out here. A processor without 8 lanes runs the cases again on a narrower
  // width, which is why the trace prints the width in use and not the one asked for.
  for (const int32_t width : {4, 8}) {
    SetOscLaneWidth(width);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << OscLaneWidth() << " lanes");
      ExpectCaseLikeReference<M>(*context, c, reference);
    }
  }
  // Without this the tests that follow would inherit the width of the last pass.
  SetOscLaneWidth(0);
}

// The fractional counts 2.5 and 7.3 and the drop to 1 exercise copies that enter, leave or sound
// in part. In the sub mix case only the third step sets the pitch, so it stays at 2.5 from then
// on.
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

// The case with noise moves the pulse width by up to 0.2, later 0.7, from one centre at each
// sample, so the threshold often leaps across a copy's phase instead of being met by it. The other
// cases keep the slow sine.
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

// There is no separate reference for this module: its own render at lane width 1 is the model. The
// test therefore shows that the widths agree with each other, while the pinned digests further
// down hold width 1 itself to its bits.
TEST(UnisonReference, SH101RendersWhatItsCopyByCopyPathRenders) {
  using M = VOscSH101;
  const auto copyByCopy = [](M::State& s, const VDSPBlock& block) {
    // The width in use is saved and put back around each block. If it stayed at 1, the next block
    // of the module under test would also take the copy-by-copy path and be compared with itself.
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
  // Applied once before the first block and held for the whole render, unlike the steps of a case.
  std::vector<Setting> settings;
  bool jumping;
};
struct Pinned {
  int32_t sound;  // an index into the sounds
  float unison;
  // The order must match the column picked in ExpectPinnedRenders.
  uint64_t digest[3];  // lane widths 1, 4 and 8
};

// Renders 12 rounds of 428 samples, 5,136 in all, from a fixed seed. The seeds, the block lengths,
// the spread and the input waves are all part of what the digest stands for, so changing one of
// them invalidates every stored value.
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
        // Each sample enters as one 32-bit word, not byte by byte. Comparing bits is stricter than
        // comparing values: 0.0 and -0.0 give different digests, and so do the same samples in
        // another order.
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
  // The width of 8 stands twice because the groups of 16 are off in its first pass and on in its
  // second; the flag set at the loop's end makes that switch.
  const int32_t widths[] = {1, 4, 8, 8};
  bool sixteen = false;
  for (const int32_t width : widths) {
    SetOscLaneWidth(width);
    AllowOscSixteenLanes(sixteen);
    const int32_t used = OscLaneWidth();
    // The column follows the width in use. On a processor that stops at 4 lanes, both passes for 8
    // are checked against the middle digest.
    const int32_t column = used == 1 ? 0 : (used == 4 ? 1 : 2);
    for (const Pinned& p : renders) {
      const Sound& sound = sounds[static_cast<size_t>(p.sound)];
      SCOPED_TRACE(::testing::Message()
                   << sound.name << ", unison " << p.unison << ", " << used << " lanes"
                   << (OscSixteenLanes() ? " in groups of 16" : ""));
      const uint64_t digest = RenderDigest<M>(*context, sound, p.unison);
      // A mismatch prints the new digest in hexadecimal, the notation of the tables below.
      EXPECT_EQ(digest, p.digest[column]) << std::hex << "0x" << digest;
    }
    sixteen = width == 8;
  }
  // Both settings outlast this function, so they are put back for the tests that run later.
  AllowOscSixteenLanes(true);
  SetOscLaneWidth(0);
}

TEST(UnisonReference, MegaKeepsItsOutputBitsAtEveryUnisonCount) {
  using M = VOscMega;
  // The renders refer to these sounds by position, so a new one belongs at the end; inserted
  // earlier, it would shift the others away from their digests.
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
  // In each row widths 1 and 4 share a digest. Width 8 joins them at unison 1 and 3 and has its
  // own from 4.5 upwards, so the bits there depend on how the copies are grouped.
  ExpectPinnedRenders<M>(
      sounds, {
                  {0, 1.0f, {0xacf35c80dc571792, 0xacf35c80dc571792, 0xacf35c80dc571792}},
                  {0, 4.5f, {0x7c06b0905dc3a96d, 0x7c06b0905dc3a96d, 0xfc2419b1bbc61170}},
                  {0, 9.0f, {0x1d2f5684188987c3, 0x1d2f5684188987c3, 0xde6edee238ae200c}},
                  {1, 1.0f, {0x972f587545dafdbc, 0x972f587545dafdbc, 0x972f587545dafdbc}},
                  {1, 8.0f, {0x3cd80326e04fe1df, 0x3cd80326e04fe1df, 0x5381b0809b16d30f}},
                  {1, 9.0f, {0xdc43511344cb97bd, 0xdc43511344cb97bd, 0x5f3c67a910ecadd6}},
                  {2, 5.0f, {0xfe4c92c1746f431e, 0xfe4c92c1746f431e, 0x13667f77798e199d}},
                  {2, 9.0f, {0xd3c750787e1f857a, 0xd3c750787e1f857a, 0x87c837d1fb081d68}},
                  {3, 3.0f, {0xf10a2463b7d139f2, 0xf10a2463b7d139f2, 0xf10a2463b7d139f2}},
                  {4, 9.0f, {0x25bcb588f6c183ca, 0x25bcb588f6c183ca, 0xa8216da7ed151335}},
                  {5, 7.3f, {0xb9f9fda4a48aa004, 0xb9f9fda4a48aa004, 0x0a1dc00563109fc0}},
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
  // Here width 1 differs from the wider ones in all rows but the noise one, which is why the
  // comparison with the copy-by-copy path uses a tolerance. Widths 4 and 8 agree up to unison 4
  // and part at 5, again except for noise.
  ExpectPinnedRenders<M>(
      sounds, {
                  {0, 1.0f, {0xaa224bef968a365a, 0x37dfd90229755ba1, 0x37dfd90229755ba1}},
                  {0, 3.5f, {0x7d065f155433339c, 0xbbd4f118b7890f35, 0xbbd4f118b7890f35}},
                  {0, 5.0f, {0x65d96c8e64876e25, 0x8c038e5230bf9f1e, 0x85d365be676b36cc}},
                  {1, 2.0f, {0x88adc66a194dfc6f, 0x4d0696633f1a4bfc, 0x4d0696633f1a4bfc}},
                  {1, 5.0f, {0x7e6e57b3bb43c36b, 0xc285b73e09b057db, 0xe6c896b1c18ea9b6}},
                  {2, 4.0f, {0x28d5711b62c6e83c, 0x47c1d3e3cd62d17f, 0x47c1d3e3cd62d17f}},
                  {2, 5.0f, {0xddbdf4e4d79ebdd8, 0xf5d3c88b1f93f1f7, 0xb96e123e7255fb81}},
                  {3, 5.0f, {0xded2e35523ad6384, 0xded2e35523ad6384, 0xded2e35523ad6384}},
                  {4, 5.0f, {0x143dcf560d9a4702, 0xacf8a83ad6c230db, 0xdd4249843b9837d2}},
              });
}

}  // namespace
}  // namespace VDSP
