/*
 * Checks how the pad blends its stored presets into eight control outputs, and how its two arrays
 * pass through XML and copying. Cell gives each array cell a recognisable number, FillPresets
 * stores these numbers, and the tests recompute them to see which cell reached which output. The
 * same fill prepares the pad for the generic conformance suite, because a pad with untouched
 * arrays outputs zeros.
 */
#include "dsp/modules/shaper/xy_pad.h"

#include <gtest/gtest.h>

#include <string>

#include "dsp/engine/xml_text_support.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

namespace VDSP {
namespace {

// Coordinate c of point j of preset p: a value of its own for every cell.
float Cell(int32_t p, int32_t j, int32_t c) {
  // Preset, point and coordinate use separate decimal places, so a wrong index shows in the value:
  // Cell(9, 3, 1) is 9.31, and the largest, Cell(15, 3, 1), is 15.31.
  return static_cast<float>(p) + 0.1f * static_cast<float>(j) + 0.01f * static_cast<float>(c);
}

// Fills only the preset array; `values` keeps what it held.
void FillPresets(VXY::Shared& shared) {
  for (int32_t p = 0; p < 16; ++p) {
    for (int32_t j = 0; j < 4; ++j) {
      for (int32_t c = 0; c < 2; ++c) shared.presets(p, j, c) = Cell(p, j, c);
    }
  }
}

}  // namespace
}  // namespace VDSP

namespace VDSP::harness {

// The specialisation has to stand before the conformance macro below, which would otherwise use
// the general traits.
template <>
struct ModuleTraits<VXY> : ProcessingModuleTraits {
  static constexpr const char* kKnobsNotStored = "the pad's element holds its two arrays only";
  // Without this fill the pad would output zeros and the output checks would have nothing to
  // measure.
  static void Play(ModuleHarness& h) { FillPresets(static_cast<VXY*>(h.Node())->GetShared()); }
  // A blend of two presets' points: within the largest value FillPresets stores.
  static constexpr float kOutputBound = 15.31f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VXY);

using harness::ModuleHarness;

class XYPad : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(XYPad, PresetSelectsAndMorphs) {
  ModuleHarness h(new VXY());
  FillPresets(static_cast<VXY*>(h.Node())->GetShared());
  struct Case {
    float preset;
    int32_t lower;
    int32_t upper;
    float f;
  };
  // The whole part picks the lower preset and the fraction is the weight of the next: 2.25 gives
  // 0.75 of preset 2 and 0.25 of preset 3, so point 1, coordinate 0 is 2.1 * 0.75 + 3.1 * 0.25 =
  // 2.35. Values outside 0 .. 15 are held at the ends, so 40 reads preset 15 and -2 reads preset
  // 0.
  const Case kCases[] = {{0.0f, 0, 0, 0.0f},   {3.0f, 3, 3, 0.0f},     {2.5f, 2, 3, 0.5f},
                         {2.25f, 2, 3, 0.25f}, {15.0f, 15, 15, 0.0f},  {40.0f, 15, 15, 0.0f},
                         {-2.0f, 0, 0, 0.0f},  {14.75f, 14, 15, 0.75f}};
  for (const Case& c : kCases) {
    h.SetVoiceControl(0, VXY::kPreset, c.preset);
    const harness::Rendered out = h.Render(64, 64);
    for (int32_t j = 0; j < 4; ++j) {
      for (int32_t k = 0; k < 2; ++k) {
        const float expected = Cell(c.lower, j, k) * (1.0f - c.f) + Cell(c.upper, j, k) * c.f;
        // Outputs are ordered point by point, two coordinates each: point 3, coordinate 1 is
        // output 7.
        EXPECT_FLOAT_EQ(out.LastControl(2 * j + k), expected)
            << "Preset " << c.preset << " point " << j << " coordinate " << k;
      }
    }
  }
}

TEST_F(XYPad, UnloadedPadOutputsZeros) {
  ModuleHarness h(new VXY());
  // Lies between two presets, so the blending path runs too, not just a plain lookup.
  h.SetVoiceControl(0, VXY::kPreset, 7.5f);
  const harness::Rendered out = h.Render(64, 64);
  for (int32_t o = 0; o < 8; ++o) EXPECT_EQ(out.LastControl(o), 0.0f);
}

TEST_F(XYPad, PresetsWriteSixteenElementsOfFourPoints) {
  auto* pad = new VXY();
  pad->GetShared().presets.Fill(0.5f);
  const std::string xml = xmltest::Squeezed(xmltest::WriteDocument(
      [&](VFoundation::VXMLFile& f) { EXPECT_TRUE(VXY::SerializeArrays(pad->GetShared(), f)); }));
  std::string preset = "<vector>";
  for (int32_t j = 0; j < 4; ++j) preset += "<vector>0.5, 0.5</vector>";
  preset += "</vector>";
  std::string all;
  for (int32_t p = 0; p < 16; ++p) all += preset;
  EXPECT_NE(xml.find("<vector name=\"xy_presets\">" + all + "</vector>"), std::string::npos) << xml;
  // `xy_values` was never filled, so it must be written as zeros; only its first point is
  // compared.
  EXPECT_NE(xml.find("<vector name=\"xy_values\"><vector>0, 0</vector>"), std::string::npos) << xml;
  pad->Release();
}

TEST_F(XYPad, ReadingSetsWhatTheFileHolds) {
  auto* pad = new VXY();
  VXY::Shared& shared = pad->GetShared();
  // 9 occurs nowhere in the documents below, so a cell that still holds it was not written by the
  // reader.
  shared.presets.Fill(9.0f);
  shared.values.Fill(9.0f);
  // One number sets x only; a missing "xy_values" answers false and keeps the values.
  const std::string doc =
      "<root><vector name=\"xy_presets\"><vector><vector>0.25</vector>"
      "<vector>0.5, 0.75</vector></vector></vector></root>";
  EXPECT_FALSE(xmltest::ReadDocument(
      doc, [&](VFoundation::VXMLFile& f) { return VXY::SerializeArrays(shared, f); }));
  EXPECT_EQ(shared.presets(0, 0, 0), 0.25f);
  EXPECT_EQ(shared.presets(0, 0, 1), 9.0f);
  EXPECT_EQ(shared.presets(0, 1, 1), 0.75f);
  EXPECT_EQ(shared.presets(1, 0, 0), 9.0f);
  // The document held a single preset, but reading must not shrink the array to that size.
  EXPECT_EQ(shared.presets.GetSize1(), 16);
  EXPECT_EQ(shared.values(0, 0), 9.0f);
  // This document lacks "xy_presets" and is still accepted, so in these two cases the answer
  // depends on "xy_values" alone.
  EXPECT_TRUE(xmltest::ReadDocument(
      "<root><vector name=\"xy_values\"><vector>1, 2</vector></vector></root>",
      [&](VFoundation::VXMLFile& f) { return VXY::SerializeArrays(shared, f); }));
  EXPECT_EQ(shared.values(0, 1), 2.0f);
  pad->Release();
}

// The pad's element holds its two arrays and nothing of the node (no display texts, no port
// data). A copy keeps the node's knob but starts with zero arrays: it outputs zeros until its
// own presets are loaded.
TEST_F(XYPad, SavedPadHoldsOnlyItsArraysAndCopiesStartEmpty) {
  auto* pad = new VXY();
  FillPresets(pad->GetShared());
  // A single value in the second array shows that it is saved as well, not just the presets.
  pad->GetShared().values(2, 1) = 0.75f;
  pad->GetControlIn(VXY::kPreset)->SetValue(2.5f);
  pad->SetDisplayName("Pad");
  const std::string saved = harness::WriteXML(pad);
  EXPECT_EQ(saved.find("display_name"), std::string::npos) << saved;

  auto* loaded = new VXY();
  EXPECT_TRUE(harness::ReadXML(saved, loaded));
  // The name "Pad" was not saved, so the loaded node shows its default name.
  EXPECT_STREQ(loaded->GetDisplayName(), "VXY");
  EXPECT_FLOAT_EQ(loaded->GetShared().presets(9, 3, 1), Cell(9, 3, 1));
  EXPECT_EQ(loaded->GetShared().values(2, 1), 0.75f);
  EXPECT_EQ(harness::WriteXML(loaded), saved);  // save, load, save: identical
  loaded->Release();

  // The harness takes the copy, while `pad` and `loaded` are released by hand.
  ModuleHarness h(static_cast<VXY*>(pad->Copy()));
  EXPECT_FLOAT_EQ(h.Node()->GetControlIn(VXY::kPreset)->GetValue(), 2.5f);
  EXPECT_EQ(static_cast<VXY*>(h.Node())->GetShared().presets(9, 3, 1), 0.0f);
  const harness::Rendered out = h.Render(64, 64);
  // The copied knob stands at 2.5, which would give non-zero outputs if the presets had been
  // copied along.
  for (int32_t o = 0; o < 8; ++o) EXPECT_EQ(out.LastControl(o), 0.0f) << o;
  pad->Release();
}

}  // namespace
}  // namespace VDSP
