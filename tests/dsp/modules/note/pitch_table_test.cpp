#include "dsp/modules/note/pitch_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

// A note of a pitch within -3 .. 3 octaves plus its offset of at most one octave.
template <>
struct VDSP::harness::ModuleTraits<VDSP::VPitchTable> : VDSP::harness::DefaultModuleTraits {
  static constexpr float kOutputBound = 4.0f;
};

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VPitchTable);

using harness::ModuleHarness;

class PitchTableModule : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(PitchTableModule, MapsEachPitchToItsNoteAndOffset) {
  struct Case {
    float pitch;
    const char* note;  // the note input the pitch selects
    float out;         // with that note's offset at 0
  };
  const Case kCases[] = {
      {0.0f, "A", 0.25f},                          // A4 -> C5
      {1.0f / 12.0f, "A#", 1.0f / 3.0f},           // A#4 -> C#5
      {0.25f, "C", 0.5f},                          // C5
      {0.3f, "C", 0.5f},                           // rounded down to C
      {-3.0f, "A", -2.75f},                        // octave -4
      {3.0f, "A", 3.25f},                          // octave 2
      {0.25f - 1e-6f, "B", 11.0f / 12.0f - 0.5f},  // just below C5: B of octave -1
      {-1.0f / 12.0f, "G", 1.0f / 12.0f},          // on G#4, but the single-precision fraction
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "Pitch " << c.pitch);
    ModuleHarness h(new VPitchTable());
    h.SetControl("Pitch", c.pitch);
    EXPECT_NEAR(h.Render(64, 64).LastControl(0), c.out, 1e-5f);
    // The selected note's offset is added; another note's is not.
    h.SetControl(c.note, 0.125f);
    h.SetControl(std::string(c.note) == "D" ? "E" : "D", -0.5f);
    EXPECT_NEAR(h.Render(64, 64).LastControl(0), c.out + 0.125f, 1e-5f);
  }
}

TEST_F(PitchTableModule, QuarterOctaveDownOffsetsMakeASemitoneQuantiser) {
  ModuleHarness h(new VPitchTable());
  for (const char* note : {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}) {
    h.SetControl(note, -0.25f);
  }
  for (int k = -30; k <= 30; ++k) {
    const float pitch = static_cast<float>(k) / 12.0f + 0.04f;  // a bit above semitone k
    h.SetControl("Pitch", pitch);
    EXPECT_NEAR(h.Render(64, 64).LastControl(0), static_cast<float>(k) / 12.0f, 1e-5f) << k;
  }
}

TEST(PitchTableKernel, NoteIndexStaysInRangeForAnyPitch) {
  const float kPitches[] = {std::numeric_limits<float>::quiet_NaN(),
                            INFINITY,
                            -INFINITY,
                            1e30f,
                            -1e30f,
                            -1e-30f,
                            0.25f - 1e-8f,
                            std::nextafter(0.25f, 0.0f),
                            -2.0f / 12.0f};
  for (const float pitch : kPitches) {
    int32_t octave = 0, note = -1;
    PitchTableNote(pitch, &octave, &note);
    EXPECT_GE(note, 0) << pitch;
    EXPECT_LE(note, 11) << pitch;
    float offsets[kPitchTableNotes] = {};
    EXPECT_TRUE(std::isfinite(ProcessPitchTable(pitch, offsets))) << pitch;
  }
  int32_t octave = 1, note = 1;
  PitchTableNote(std::numeric_limits<float>::quiet_NaN(), &octave, &note);
  EXPECT_EQ(octave, 0);
  EXPECT_EQ(note, 0);
}

}  // namespace
}  // namespace VDSP
