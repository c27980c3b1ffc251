#include "dsp/modules/seq/arpeggiator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/engine/voice_index_pool.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/inout/midi_in_root.h"

// A gate, and the pitch of a MIDI note in octaves from A4: at most 69 / 12 below it.
template <>
struct VDSP::harness::ModuleTraits<VDSP::VArpeggiator> : VDSP::harness::DefaultModuleTraits {
  static constexpr float kOutputBound = 69.0f / 12.0f;
};

namespace VDSP {
namespace {

// The conformance suite also shows that its knob values survive saving: the node part is
// saved as every module saves it.
VELMORIN_MODULE_CONFORMANCE(VArpeggiator);

using harness::ModuleHarness;

class Arpeggiator : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// The notes played on `steps` rises of "Step" (the first one with the keys going down).
std::vector<int32_t> Play(const std::vector<int32_t>& keys, int32_t mode, int32_t steps) {
  VVoiceIndexPool pool;
  for (const int32_t key : keys) pool.NoteOn(0, key, 100);
  auto* arp = new VArpeggiator();
  arp->SetHeldNotes(&pool);
  ModuleHarness h(arp);
  h.SetAllVoicesControl(VArpeggiator::kMode, static_cast<float>(mode));
  std::vector<int32_t> notes;
  for (int32_t i = 0; i < steps; ++i) {
    h.SetAllVoicesControl(VArpeggiator::kStep, 1.0f);
    const auto on = h.Render(64, 64);
    EXPECT_EQ(on.LastControl(0), 1.0f);
    notes.push_back(static_cast<int32_t>(std::lround(on.LastControl(1) * 12.0f + 69.0f)));
    h.SetAllVoicesControl(VArpeggiator::kStep, 0.0f);
    EXPECT_EQ(h.Render(64, 64).LastControl(0), 0.0f);
  }
  return notes;
}

TEST_F(Arpeggiator, PatternsWalkTheHeldKeys) {
  struct Case {
    std::vector<int32_t> keys;
    int32_t mode;
    std::vector<int32_t> notes;
  };
  const Case kCases[] = {
      {{60, 64, 67}, 0, {60, 64, 67, 60, 64}},
      {{60, 64, 67}, 1, {67, 64, 60, 67}},
      {{60, 64, 67}, 2, {60, 64, 67, 64, 60, 64}},
      {{60, 64, 67}, 4, {60, 64, 60, 67, 60, 64}},
      {{60, 64, 67}, 5, {60, 67, 60, 64, 60, 67}},
      {{60, 64, 67, 71}, 6, {60, 64, 60, 67, 60, 71, 60, 67, 60, 64}},
      // A key held twice is played twice in a row, and no walk sticks on it.
      {{60, 60, 64}, 0, {60, 60, 64, 60, 60}},
      {{60, 60, 64}, 1, {64, 60, 60, 64}},
      {{60, 60, 64}, 2, {60, 60, 64, 60, 60, 60}},
      // One key: every mode plays it.
      {{62}, 0, {62, 62}},
      {{62}, 6, {62, 62, 62}},
      {{62}, 8, {62, 62}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.keys.size() << " keys");
    EXPECT_EQ(Play(c.keys, c.mode, static_cast<int32_t>(c.notes.size())), c.notes);
  }
}

TEST_F(Arpeggiator, RandomModesDrawOnlyHeldKeysAndNeverHang) {
  // Mode 7 alternates the lowest key with another one; with only copies of the lowest key
  // held there is none, and the note stays.
  const auto same = Play({60, 60}, 7, 6);
  EXPECT_EQ(same, (std::vector<int32_t>(6, 60)));
  const auto alternating = Play({60, 64, 67}, 7, 20);
  for (size_t i = 0; i < alternating.size(); ++i) {
    if (i % 2 == 0) {
      EXPECT_EQ(alternating[i], 60) << i;
    } else {
      EXPECT_TRUE(alternating[i] == 64 || alternating[i] == 67) << i;
    }
  }
  for (const int32_t mode : {3, 8}) {
    for (const int32_t note : Play({60, 64, 67}, mode, 30)) {
      EXPECT_TRUE(note == 60 || note == 64 || note == 67) << "mode " << mode << ": " << note;
    }
  }
}

TEST_F(Arpeggiator, OnlyARisingStepSteps) {
  VVoiceIndexPool pool;
  for (const int32_t key : {60, 64, 67}) pool.NoteOn(0, key, 100);
  auto* arp = new VArpeggiator();
  arp->SetHeldNotes(&pool);
  ModuleHarness h(arp);
  h.SetAllVoicesControl(VArpeggiator::kStep, 1.0f);
  const auto out = h.Render(5 * 64, 64);  // stays high: the start note only
  for (int b = 0; b < 5; ++b) EXPECT_FLOAT_EQ(out.control[1][0][b], -9.0f / 12.0f) << b;
}

TEST_F(Arpeggiator, PitchIsInOctavesFromA4AndHeldWithoutKeys) {
  struct Case {
    int32_t key;
    float pitch;
  };
  for (const Case c : {Case{69, 0.0f}, Case{81, 1.0f}, Case{57, -1.0f}}) {
    VVoiceIndexPool pool;
    pool.NoteOn(0, c.key, 100);
    auto* arp = new VArpeggiator();
    arp->SetHeldNotes(&pool);
    ModuleHarness h(arp);
    h.SetAllVoicesControl(VArpeggiator::kStep, 1.0f);
    EXPECT_FLOAT_EQ(h.Render(64, 64).LastControl(1), c.pitch) << c.key;
    pool.AllNotesOff();
    const auto released = h.Render(64, 64);
    EXPECT_EQ(released.LastControl(0), 0.0f);
    EXPECT_FLOAT_EQ(released.LastControl(1), c.pitch);
  }
}

TEST_F(Arpeggiator, WithoutAHeldKeyListTheGateStaysClosed) {
  ModuleHarness h(new VArpeggiator());
  h.SetAllVoicesControl(VArpeggiator::kStep, 1.0f);
  EXPECT_EQ(h.Render(64, 64).LastControl(0), 0.0f);
}

TEST_F(Arpeggiator, TheMidiRootGivesItsHeldKeys) {
  auto* root = new VMidiInRoot();
  root->GetPool().NoteOn(0, 64, 100);
  auto* arp = new VArpeggiator();
  arp->SetMidiRoot(root);
  ModuleHarness h(arp);
  h.SetAllVoicesControl(VArpeggiator::kStep, 1.0f);
  const auto out = h.Render(64, 64);
  EXPECT_EQ(out.LastControl(0), 1.0f);
  EXPECT_FLOAT_EQ(out.LastControl(1), -5.0f / 12.0f);
  arp->SetMidiRoot(nullptr);
  EXPECT_EQ(h.Render(64, 64).LastControl(0), 0.0f);
  root->Release();
}

}  // namespace
}  // namespace VDSP
