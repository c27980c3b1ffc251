/*
 * Checks a module that plays a chord as up to six tones, a root and five interval slots, each with
 * its own gate and pitch output. Most tests set gate, strum, pitch or chord through a harness,
 * render in blocks and read one control value per block. The others skip rendering: they look up
 * preset intervals and names in the shared table, or follow an edited entry and a knob through a
 * copy and an XML round trip.
 */
#include "dsp/modules/seq/chord_strum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

namespace VDSP {

// Stands before the conformance macro because a template must be specialized before its first use
// would instantiate it.
template <>
struct harness::ModuleTraits<VChord> : harness::DefaultModuleTraits {
  static constexpr bool kControlOutBlockInvariant = false;  // tones start at block starts
  static void Play(harness::ModuleHarness& h) { h.SetAllVoicesControl(VChord::kGate, 1.0f); }
  // Gates, and a pitch within -3 .. 3 plus the widest interval of the preset chords (11
  // semitones).
  static constexpr float kOutputBound = 3.0f + 11.0f / 12.0f;
};

namespace {

VELMORIN_MODULE_CONFORMANCE(VChord);

using harness::ModuleHarness;

class ChordStrum : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// The first frame (a block start) at which each of the six gates opens; -1 when it never does.
std::vector<int32_t> Onsets(const harness::Rendered& out, int32_t blockFrames) {
  std::vector<int32_t> onsets;
  for (int32_t g = 0; g < 6; ++g) {
    int32_t at = -1;
    // Outputs come in pairs per tone, the gate at 2 * g and its pitch at 2 * g + 1; the second
    // index picks voice 0.
    const auto& gate = out.control[2 * g][0];
    for (size_t b = 0; b < gate.size(); ++b) {
      if (gate[b] == 1.0f) {
        // Control outputs hold one value per block, so block 150 of 32 frames is frame 4800.
        at = static_cast<int32_t>(b) * blockFrames;
        break;
      }
    }
    onsets.push_back(at);
  }
  return onsets;
}

// At 48 kHz a strum of 0.5 puts 4800 frames, 0.1 s, between tones. The negative value keeps the
// spacing but reverses the order, so the root opens last, at 9600.
TEST_F(ChordStrum, StrumSpacesTheTonesInEitherDirection) {
  struct Case {
    float strum;
    std::vector<int32_t> onsets;  // root, slots 0 .. 4
  };
  const Case kCases[] = {
      {0.5f, {0, 4800, 9600, -1, -1, -1}},
      {-0.5f, {9600, 4800, 0, -1, -1, -1}},
      {0.0f, {0, 0, 0, -1, -1, -1}},
  };
  for (const Case& c : kCases) {
    // Blocks of 32 frames: 4800 and 9600 are block starts.
    ModuleHarness h(new VChord(), {.sampleRate = 48000.0f});
    h.SetAllVoicesControl(VChord::kGate, 1.0f);
    h.SetAllVoicesControl(VChord::kStrumm, c.strum);
    // 12000 frames run past the last onset at 9600, so a late tone is still seen and -1 marks a
    // slot the chord leaves unused.
    EXPECT_EQ(Onsets(h.Render(12000, 32), 32), c.onsets) << c.strum;
  }
}

TEST_F(ChordStrum, PitchesAreTheRootPlusTheChordsIntervals) {
  ModuleHarness h(new VChord());
  h.SetAllVoicesControl(VChord::kGate, 1.0f);
  h.SetAllVoicesControl(VChord::kPitch, 0.25f);
  h.SetAllVoicesControl(VChord::kChord, 1.0f);  // "Minor"
  const auto out = h.Render(64, 64);
  EXPECT_FLOAT_EQ(out.LastControl(1), 0.25f);
  // The minor third is 3 semitones, a quarter octave: 0.25 + 3 / 12 = 0.5.
  EXPECT_FLOAT_EQ(out.LastControl(3), 0.5f);
  EXPECT_FLOAT_EQ(out.LastControl(5), 0.25f + 7.0f / 12.0f);
}

TEST_F(ChordStrum, ChordInputRoundsAndStaysInTheTable) {
  struct Case {
    float chord;
    std::vector<float> gates;  // root, slots 0 .. 4
  };
  // The step to the next row comes later than the halfway point: 2.7 still plays row 2, while 2.75
  // plays row 3.
  const Case kCases[] = {
      {2.7f, {1, 1, 1, 0, 0, 0}},   // "Diminished"
      {2.75f, {1, 1, 1, 1, 0, 0}},  // "Diminished 7th"
      {6.0f, {1, 1, 0, 0, 0, 0}},   // "5th": one tone
      {20.0f, {1, 0, 0, 0, 0, 0}},  // an empty row: the root alone
      {99.0f, {1, 0, 0, 0, 0, 0}},  // beyond the table: its last row
      {-7.0f, {1, 1, 1, 0, 0, 0}},  // below: "Major"
  };
  for (const Case& c : kCases) {
    ModuleHarness h(new VChord());
    h.SetAllVoicesControl(VChord::kGate, 1.0f);
    h.SetAllVoicesControl(VChord::kChord, c.chord);
    const auto out = h.Render(64, 64);
    for (int32_t g = 0; g < 6; ++g) EXPECT_EQ(out.LastControl(2 * g), c.gates[g]) << c.chord;
  }
}

TEST_F(ChordStrum, PresetRowsAndNamesAsSaved) {
  VChord chord;
  const ChordTable& t = chord.GetShared();
  EXPECT_FLOAT_EQ(t.offsetData(16, 2), 10.0f / 12.0f);  // "9th" with the 7th's intervals
  const auto name = [&](int32_t i) {
    return std::string(
        static_cast<VFoundation::VString*>(t.presetNames.ObjectAtIndex(i))->CString());
  };
  // Rows 17 and 18 share a name, so a name alone does not identify a row.
  EXPECT_EQ(name(16), "9th");
  EXPECT_EQ(name(17), "Minor 9th");
  EXPECT_EQ(name(18), "Minor 9th");
  EXPECT_EQ(name(19), "");
}

TEST_F(ChordStrum, CopiesAndSavedDataCarryTheTableNamesAndKnobs) {
  auto* chord = new VChord();
  // Row 20 has no tones in the presets, so 0.5 found there later can only come from this edit.
  chord->GetShared().offsetData(20, 0) = 0.5f;
  chord->GetControlIn(VChord::kStrumm)->SetValue(1.5f);
  auto* copy = static_cast<VChord*>(chord->Copy());
  EXPECT_EQ(copy->GetShared().offsetData(20, 0), 0.5f);
  EXPECT_EQ(copy->GetShared().presetNames.Count(), 32);

  const std::string xml = harness::WriteXML(chord);
  auto* loaded = new VChord();
  ASSERT_TRUE(harness::ReadXML(xml, loaded));
  loaded->ResolveControlInTexts();
  EXPECT_EQ(loaded->GetShared().offsetData(20, 0), 0.5f);
  // A new chord already has its preset names, so loading must replace them; appending would raise
  // the count above 32.
  EXPECT_EQ(loaded->GetShared().presetNames.Count(), 32);
  EXPECT_FLOAT_EQ(loaded->GetControlIn(VChord::kStrumm)->GetValue(), 1.5f);
  loaded->Release();
  copy->Release();
  chord->Release();
}

}  // namespace
}  // namespace VDSP
