#include "dsp/modules/inout/midi_in_root.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "dsp/engine/port_control_in.h"
#include "dsp/engine/song_info.h"

namespace VDSP {
namespace {

// The shared block rates equal the direct computation after every change of what they depend
// on: block length, sample period, pitch glide and velocity glide, each changed alone.
TEST(MidiInRootRates, CachedRatesFollowEveryInput) {
  auto* root = new VMidiInRoot();
  SongInfo context(16);
  const struct {
    int32_t frames;
    float rate;
    float pitchGlide;
    float velGlide;
  } steps[] = {
      {64, 44100.0f, 0.0f, 0.0f},  {64, 44100.0f, 0.0f, 0.0f},  {128, 44100.0f, 0.0f, 0.0f},
      {128, 48000.0f, 0.0f, 0.0f}, {128, 48000.0f, 0.3f, 0.0f}, {128, 48000.0f, 0.3f, 0.5f},
      {16, 96000.0f, 0.7f, 0.2f},  {64, 44100.0f, 0.0f, 0.0f},
  };
  for (const auto& s : steps) {
    context.blockFrames = s.frames;
    context.rate = s.rate;
    context.period = 1.0f / s.rate;
    root->GetControlIn(VMidiInRoot::kPitchGlide)->SetValue(s.pitchGlide);
    root->GetControlIn(VMidiInRoot::kVelGlide)->SetValue(s.velGlide);
    // The ports hold the values in their own units: the rates read them as the node does.
    const VMidiInRoot::BlockRates direct = VMidiInRoot::ComputeBlockRates(
        &context, root->GetControlIn(VMidiInRoot::kPitchGlide)->GetValue(),
        root->GetControlIn(VMidiInRoot::kVelGlide)->GetValue());
    const VMidiInRoot::BlockRates& cached = root->Rates(&context);
    EXPECT_EQ(cached.smoothing, VMidiInRoot::SmoothingCoefficient(&context)) << s.frames;
    EXPECT_EQ(cached.smoothing, direct.smoothing) << s.frames << " " << s.rate;
    EXPECT_EQ(cached.pitchGlide, direct.pitchGlide) << s.pitchGlide;
    EXPECT_EQ(cached.velocityGlide, direct.velocityGlide) << s.velGlide;
    EXPECT_EQ(cached.drift, direct.drift) << s.frames << " " << s.rate;
  }
  root->Release();
}

}  // namespace
}  // namespace VDSP
