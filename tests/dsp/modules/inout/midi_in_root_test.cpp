#include "dsp/modules/inout/midi_in_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/engine/port_control_in.h"
#include "dsp/engine/song_info.h"
#include "foundation/core/object.h"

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

// The 20 Hz smoothing's coefficient 1 - e^(-40 pi t) for blocks of 1 to 4096 frames at rates
// from 8 kHz to 384 kHz: e^x comes from the fast power of two, within 0.26 cent of the exact.
TEST(MidiInRootRates, SmoothingFollowsTheExactExponential) {
  SongInfo context(16);
  double worst = 0.0;  // the error of e^x relative to it
  for (const float rate : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f}) {
    for (int32_t frames = 1; frames <= 4096; ++frames) {
      context.blockFrames = frames;
      context.rate = rate;
      context.period = 1.0f / rate;
      const double t = static_cast<double>(static_cast<float>(frames) * context.period);
      const double exact = std::exp(static_cast<double>(-40.0f * 3.14159265f) * t);
      const double c = VMidiInRoot::SmoothingCoefficient(&context);
      // The fit's error of e^x, and half a unit of c's last place from 1 - e^x.
      const double excess = std::fabs(c - (1.0 - exact)) - 6e-8;
      worst = std::max(worst, excess / exact);
    }
  }
  EXPECT_LE(worst, 1.502e-4);
}

// The automation lists: each source lists its inputs once, in the order they were added; an
// input may follow several sources (the lowest is its source), and leaves them all at once.
TEST(MidiInRootAutomation, SourcesListTheirInputsOnceInTheOrderAdded) {
  VFoundation::VOwned<VMidiInRoot> root(new VMidiInRoot());
  VDSPPortControlIn* a = root->GetControlIn(0);
  VDSPPortControlIn* b = root->GetControlIn(1);
  VDSPPortControlIn* c = root->GetControlIn(2);
  struct Add {
    VDSPPortControlIn* port;
    int32_t source;
  };
  const Add adds[] = {{b, 7},  {a, 7},   {b, 7}, {c, 140}, {a, 3}, {nullptr, 7},
                      {c, -1}, {c, 141}, {b, 0}, {c, 7},   {a, 7}, {b, 3}};
  for (const Add& add : adds) root->AddAutomationPort(add.port, add.source);
  const auto listOf = [&](int32_t source) {
    std::vector<VDSPPortControlIn*> list;
    for (int32_t k = 0; k < root->GetControllerPortCount(source); ++k) {
      list.push_back(root->GetControllerPort(source, k));
    }
    return list;
  };
  using List = std::vector<VDSPPortControlIn*>;
  EXPECT_EQ(listOf(7), (List{b, a, c}));
  EXPECT_EQ(listOf(3), (List{a, b}));
  EXPECT_EQ(listOf(0), (List{b}));
  EXPECT_EQ(listOf(140), (List{c}));
  EXPECT_EQ(listOf(1), List{});
  EXPECT_EQ(root->GetControllerPortCount(-1), 0);
  EXPECT_EQ(root->GetControllerPortCount(141), 0);
  EXPECT_EQ(root->GetControllerPort(7, 3), nullptr);
  EXPECT_EQ(root->GetControllerPort(7, -1), nullptr);
  EXPECT_EQ(root->FindAutomationSource(a), 3);
  EXPECT_EQ(root->FindAutomationSource(b), 0);
  EXPECT_EQ(root->FindAutomationSource(c), 7);
  EXPECT_EQ(root->FindAutomationSource(nullptr), -1);
  root->RemoveAutomationPort(b);
  EXPECT_EQ(listOf(7), (List{a, c}));
  EXPECT_EQ(listOf(3), (List{a}));
  EXPECT_EQ(listOf(0), List{});
  EXPECT_EQ(root->FindAutomationSource(b), -1);
  root->AddPortToController(b, 7);  // the table's form of adding
  EXPECT_EQ(listOf(7), (List{a, c, b}));
}

}  // namespace
}  // namespace VDSP
