/*
 * Runs the port converters over tables of values and texts: what a value shows, what a typed text
 * reads as, and whether a shown text reads back to the same text. Most tests pick a converter by
 * its SharedConverter index from a set that the fixture makes before the test and frees after it.
 * The aux argument matters to the beat converters, where it chooses between seconds or hertz and
 * note lengths. Further tests cover extreme input, short buffers, the lifetime of the set and the
 * note division helpers, the last of which need no fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/convert_pitch.h"
#include "dsp/engine/convert_time_beat.h"
#include "dsp/engine/converters.h"
#include "dsp/engine/shared_converters.h"

namespace {

using VDSP::SharedConverter;
using VDSP::VDSPPortConvert;

// The 'x' fill keeps a converter that writes nothing from passing as one that shows an empty text.
// The capacity given is one less than the buffer, so the last byte is outside what the converter
// may use.
std::string Show(const VDSPPortConvert* converter, float value, float aux = 0.0f) {
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  converter->ValueToText(value, buffer, 63, aux);
  return buffer;
}

// Every test works on the shared set, as the modules do, and frees what it made.
class ConvertersTest : public ::testing::Test {
 protected:
  void SetUp() override { VDSP::CreateSharedPortConverters(); }
  // Two separate stores are emptied: the indexed set made in SetUp(), and the converters made on
  // demand through GetShared(), as in the frequency cube test.
  void TearDown() override {
    VDSP::ReleaseSharedPortConverters();
    VDSP::FreeSharedConverters();
  }
  static VDSPPortConvert* Get(SharedConverter which) { return VDSP::GetSharedPortConverter(which); }
};

TEST_F(ConvertersTest, ShowValuesWithTheirUnits) {
  using S = SharedConverter;
  // For the beat converters aux is rounded and limited to two modes, 0 for time or frequency and 1
  // for notes. So 0.4 and -2 still show "250 ms", while 7 shows "1/8 note".
  struct Case {
    S converter;
    float value;
    float aux;
    const char* text;
  };
  // One semitone, as pitch values count octaves: kPitch shows it as A#4, one step above the A4 at
  // 0.
  const float third = 1.0f / 12.0f;
  // The log converters show powers of two: kDoubleLog 10 is 1024, kFrequencyLog 9 is 2^(9 + 1) =
  // 1024 Hz, and kTimeLog 0 is 2^(0 - 1) = 0.5 s. kFrequencyBeat runs the other way, so -9 gives
  // 1024 Hz. kTimeCube is 10 * value^3 seconds. The kTimeLog entry with 0.9995 is 0.9995 s, which
  // must round up to "1.00 s" and not show as 1000 ms. Unitless converters may end in a blank, as
  // in "0.13 ".
  const Case cases[] = {
      {S::kFloat, 0.5f, 0, "0.50"},
      {S::kFloat, 1234.5f, 0, "1.23 k"},
      {S::kFloat, 0.0005f, 0, "0.50 m"},
      {S::kFloat, 1e-9f, 0, "1.00 n"},
      {S::kFloat, 0.0f, 0, "0"},
      {S::kCube, 0.5f, 0, "0.13 "},
      {S::kDoubleLog, 10.0f, 0, "1.02 k"},
      {S::kInt, 2.5f, 0, "3"},
      {S::kInt, -2.5f, 0, "-3"},
      {S::kInt, 1e-9f, 0, "0"},
      {S::kSwitch, 0.5f, 0, "on"},
      {S::kSwitch, 0.49f, 0, "off"},
      {S::kMidiKey, 69.0f, 0, " A4"},
      {S::kMidiKey, 60.4f, 0, " C4"},
      {S::kAmp, 0.0f, 0, "-oo dB"},
      {S::kAmp, 1.0f, 0, "0 dB"},
      {S::kDecibel, 0.0f, 0, "0 dB"},
      {S::kDecibel, -6.0f, 0, "-6.00 dB"},
      {S::kFrequency, 440.0f, 0, "440 Hz"},
      {S::kFrequency, 1500.0f, 0, "1.50 kHz"},
      {S::kFrequency, 20000.0f, 0, "20.0 kHz"},
      {S::kFrequencyLog, 0.0f, 0, "2.00 Hz"},
      {S::kFrequencyLog, 9.0f, 0, "1.02 kHz"},
      {S::kFrequencyPitch, 0.0f, 0, "800 Hz"},
      {S::kFrequencyPitch, -1.0f, 0, "400 Hz"},
      {S::kTime, 0.25f, 0, "250 ms"},
      {S::kTime, 1.5f, 0, "1.50 s"},
      {S::kTime, 10.0f, 0, "10.00 s"},
      {S::kTimeLog, 1.0f, 0, "1.00 s"},
      {S::kTimeLog, 0.0f, 0, "500 ms"},
      {S::kTimeLog, std::log2(0.9995f) + 1, 0, "1.00 s"},
      {S::kTimeCube, 0.0f, 0, "0 ms"},
      {S::kTimeCube, 1.0f, 0, "10.00 s"},
      {S::kBPM, 0.0f, 0, "1/4 note"},
      {S::kBPM, -1.0f, 0, "1/8 note"},
      {S::kBPM, std::log2(1.5f), 0, "1/4d note"},
      {S::kBPM, -9.0f, 0, "0 note"},
      {S::kBPMCube, std::cbrt(0.05f), 0, "1/4 note"},
      {S::kPercentage, 0.5f, 0, "50 %"},
      {S::kMix, 0.3f, 0, "70:30"},
      {S::kMix, 1.5f, 0, "0:100"},
      {S::kPan, 0.25f, 0, "-50"},
      {S::kPan, 0.75f, 0, "+50"},
      {S::kPan, 0.5f, 0, "C"},
      {S::kPan, 0.0f, 0, "L"},
      {S::kPan, 1.0f, 0, "R"},
      {S::kAngle, 0.5f, 0, "180 deg"},
      {S::kResistance, 4700.0f, 0, "4.70 k"},
      {S::kPitch, 0.0f, 0, " A4"},
      {S::kPitch, third, 0, "A#4"},
      {S::kPitch, -1.0f, 0, " A3"},
      {S::kPitch, -0.75f, 0, " C4"},
      {S::kPitch, 0.5f, 0, "D#5"},
      {S::kPitchRelative, 1.0f, 0, "+12.0 st"},
      {S::kPitchRelative, -third, 0, "-1.00 st"},
      {S::kPitchRelative, 0.0f, 0, "+0.00 st"},
      {S::kPitchRelative, 100.0f / 12, 0, "+100 st"},
      {S::kPitchRelative, -0.5f, 0, "-6.00 st"},
      {S::kPitchRelative, 100.0f, 0, "+large st"},
      {S::kPitchCube, 1.0f, 0, "+12.00 st"},
      {S::kTimeBeat, -1.0f, 0, "250 ms"},
      {S::kTimeBeat, -1.0f, 1, "1/8 note"},
      {S::kTimeBeat, -1.0f, 0.4f, "250 ms"},
      {S::kTimeBeat, -1.0f, 7, "1/8 note"},
      {S::kTimeBeat, -1.0f, -2, "250 ms"},
      {S::kFrequencyBeat, 0.0f, 0, "2.00 Hz"},
      {S::kFrequencyBeat, -9.0f, 0, "1.02 kHz"},
      {S::kFrequencyBeat, 0.0f, 1, "1/4 note"},
      {S::kFrequencyBeatCube, 1.0f, 0, "0.10 Hz"},
      {S::kTimeBeatCube, 1.0f, 0, "10.00 s"},
  };
  // The class name, value and aux go into the message because many cases share this one check.
  for (const Case& c : cases) {
    EXPECT_EQ(Show(Get(c.converter), c.value, c.aux), c.text)
        << Get(c.converter)->GetClassName() << " " << c.value << " aux " << c.aux;
  }
}

TEST_F(ConvertersTest, ReadTypedTexts) {
  using S = SharedConverter;
  struct Case {
    S converter;
    const char* text;
    float aux;
    float value;
  };
  // Reading undoes the display formula: "32s" gives log2(32) + 1 = 6, and "1/8t" is half a quarter
  // times 2/3, so log2(1/3). Suffixes depend on the converter: "1.0f" is 1e-15 for kFloat, but
  // "440.0f hz" is 440 for kFrequency. A percent sign divides by 100, so "50" stays 50 and "50%"
  // is 0.5. For beat converters the form of the text outranks aux: "250 ms" with aux 1 is still
  // read as time and gives -1.
  const Case cases[] = {
      {S::kFloat, "1e9", 0, 1e8f},
      {S::kFloat, "-oo dB", 0, 0.0f},
      {S::kFloat, "-6 dB", 0, 0.501187f},
      {S::kFloat, "1.0f", 0, 1e-15f},
      {S::kFloat, "-10", 0, -10.0f},
      {S::kCube, "-8", 0, -2.0f},
      {S::kDoubleLog, "8", 0, 3.0f},
      {S::kInt, "2.5", 0, 3.0f},
      {S::kSwitch, "On", 0, 1.0f},
      {S::kSwitch, " on ", 0, 1.0f},
      {S::kSwitch, "ON", 0, 1.0f},
      {S::kSwitch, "off", 0, 0.0f},
      {S::kSwitch, "0.7", 0, 0.7f},
      {S::kMidiKey, "64", 0, 64.0f},
      {S::kMidiKey, " C4", 0, 60.0f},
      {S::kAmp, "0dB", 0, 1.0f},
      {S::kAmp, "18 dB", 0, 1.99526f},
      {S::kAmp, "-oo dB", 0, 0.0f},
      {S::kDecibel, "-oo", 0, -144.0f},
      {S::kDecibel, "-6", 0, -6.0f},
      {S::kFrequency, "2khz", 0, 2000.0f},
      {S::kFrequency, "2 kHz", 0, 2000.0f},
      {S::kFrequency, "600hz", 0, 600.0f},
      {S::kFrequency, "2m", 0, 2e6f},
      {S::kFrequency, "440.0f hz", 0, 440.0f},
      {S::kFrequencyLog, "1 kHz", 0, std::log2(1000.0f) - 1},
      {S::kTime, "0", 0, 1e-8f},
      {S::kTime, "250 ms", 0, 0.25f},
      {S::kTime, "1.95313ms", 0, 0.00195313f},
      {S::kTime, "10sec", 0, 10.0f},
      {S::kTimeLog, "500ms", 0, 0.0f},
      {S::kTimeLog, "32s", 0, 6.0f},
      {S::kTimeCube, "10 s", 0, 1.0f},
      {S::kTimeCube, "500ms", 0, 0.368403f},
      {S::kBPM, "1/4", 0, 0.0f},
      {S::kBPM, "1/4d", 0, std::log2(1.5f)},
      {S::kBPM, "1/8t", 0, std::log2(1.0f / 3)},
      {S::kBPM, "0", 0, -9.0f},
      {S::kPercentage, "50", 0, 50.0f},
      {S::kPercentage, "50%", 0, 0.5f},
      {S::kMix, "70", 0, 0.3f},
      {S::kMix, "70:30", 0, 0.3f},
      {S::kPan, "Left", 0, 0.0f},
      {S::kPan, "left", 0, 0.5f},
      {S::kPan, "-50", 0, 0.25f},
      {S::kPan, "+100", 0, 1.0f},
      {S::kAngle, "90", 0, 0.25f},
      {S::kPitch, "0.5", 0, 0.5f},
      {S::kPitch, "1/12", 0, 1.0f / 12},
      {S::kPitch, " C4", 0, -0.75f},
      {S::kPitch, "A#4", 0, 1.0f / 12},
      {S::kPitchRelative, " 7 ", 0, 7.0f / 12},
      {S::kPitchRelative, "+12.0 st", 0, 1.0f},
      {S::kPitchCube, "-8", 0, -0.873580f},
      {S::kTimeBeat, "250 ms", 0, -1.0f},
      {S::kTimeBeat, "1/8", 1, -1.0f},
      {S::kTimeBeat, "250 ms", 1, -1.0f},
      {S::kTimeBeat, "1/4 note", 0, 0.0f},
      {S::kTimeBeat, "2 notes", 1, 2.0f},
      {S::kFrequencyBeat, "2 Hz", 0, 0.0f},
      {S::kFrequencyBeat, "1/4 note", 0, 0.0f},
      {S::kFrequencyBeatCube, "0.1 Hz", 0, 1.0f},
  };
  for (const Case& c : cases) {
    // The tolerance is relative, so one rule serves values from 1e-15 to 1e8. The tiny constant
    // keeps it above zero for an expected 0, yet is small enough that reading "1.0f" as 0 would
    // fail.
    EXPECT_NEAR(Get(c.converter)->TextToValue(c.text, c.aux), c.value,
                std::fabs(c.value) * 2e-5f + 1e-20f)
        << Get(c.converter)->GetClassName() << " \"" << c.text << "\" aux " << c.aux;
  }
}

// What a converter shows must read back to a value that shows the same text: this is how
// machine definitions store every control input ("uval", "umin", "umax").
TEST_F(ConvertersTest, ShownTextsReadBackToTheSameText) {
  struct Sweep {
    SharedConverter converter;
    float from;
    float to;
    float aux;
  };
  using S = SharedConverter;
  // Beat converters are swept in both modes, since each has its own text form. kFrequency gets a
  // second, narrow sweep because the wide one moves by about 96 Hz a step and would skip the range
  // below a hertz.
  const Sweep sweeps[] = {
      {S::kFloat, -1e8f, 1e8f, 0},
      {S::kDoubleLog, -35, 60, 0},
      {S::kInt, -5000, 5000, 0},
      {S::kCube, -400, 400, 0},
      {S::kAmp, 0, 2, 0},
      {S::kMidiKey, 12, 127, 0},
      {S::kPitch, -4.5f, 5, 0},
      {S::kPitchRelative, -6, 6, 0},
      {S::kPitchCube, -2, 2, 0},
      {S::kResistance, -1e9f, 1e9f, 0},
      {S::kResistanceLog, -35, 50, 0},
      {S::kSwitch, -1, 2, 0},
      {S::kDecibel, -144, 48, 0},
      {S::kFrequency, 0, 96000, 0},
      {S::kFrequencyLog, -10, 14, 0},
      {S::kFrequencyLog, -30, -5, 0},
      {S::kFrequency, 0, 0.02f, 0},
      {S::kFrequencyPitch, -10, 5, 0},
      {S::kTime, 0, 120, 0},
      {S::kTimeLog, -20, 8, 0},
      {S::kTimeCube, 0, 3, 0},
      {S::kBPM, -9, 6, 0},
      {S::kBPMCube, 0, 2, 0},
      {S::kPercentage, -2, 2, 0},
      {S::kMix, 0, 1, 0},
      {S::kPan, 0, 1, 0},
      {S::kAngle, -1, 1, 0},
      {S::kTimeBeat, -20, 8, 0},
      {S::kTimeBeat, -9, 6, 1},
      {S::kTimeBeatCube, 0, 3, 0},
      {S::kTimeBeatCube, 0, 2, 1},
      {S::kFrequencyBeat, -14, 10, 0},
      {S::kFrequencyBeat, -9, 6, 1},
      {S::kFrequencyBeatCube, 0.01f, 3, 0},
      {S::kFrequencyBeatCube, 0, 2, 1},
  };
  // A prime number of steps, so that most sampled values are not round numbers and the rounding in
  // the texts is put to work. Both ends are included, which makes 998 values a sweep.
  constexpr int kSteps = 997;
  for (const Sweep& s : sweeps) {
    const VDSPPortConvert* converter = Get(s.converter);
    for (int i = 0; i <= kSteps; ++i) {
      const float v = s.from + (s.to - s.from) * static_cast<float>(i) / kSteps;
      const std::string shown = Show(converter, v, s.aux);
      const float read = converter->TextToValue(shown.c_str(), s.aux);
      // Texts are compared, not values, because the first display already rounds: 1234.5 shows
      // "1.23 k", reads back as 1230 and shows "1.23 k" again. If the texts differed, a stored
      // value could drift with each save and load.
      const std::string again = Show(converter, read, s.aux);
      EXPECT_EQ(again, shown) << converter->GetClassName() << " value " << v << " aux " << s.aux;
      if (again != shown) break;  // one report per sweep
    }
  }
}

// Frequencies below a hundredth of a hertz keep their value through their text: a machine
// definition's stored minimum of -10 on a log frequency must not read back as nothing.
TEST_F(ConvertersTest, SmallFrequenciesReadBackToTheirValues) {
  using S = SharedConverter;
  // The tolerance is in the converter's own value, so 0.005 means octaves for the log converters
  // but 1e-6 means hertz for kFrequency.
  struct Case {
    S converter;
    float value;
    const char* text;
    float tolerance;
  };
  // On kFrequencyLog -10 is 2^(-10 + 1) = 1/512 Hz, shown as "1.95 mHz". Reading that gives
  // log2(0.00195) - 1, about -10.002, which is inside the tolerance.
  const Case cases[] = {
      {S::kFrequencyLog, -10.0f, "1.95 mHz", 0.005f}, {S::kFrequencyLog, -7.7f, "9.62 mHz", 0.005f},
      {S::kFrequencyLog, -20.0f, "1.91 uHz", 0.005f}, {S::kFrequency, 0.005f, "5.00 mHz", 1e-6f},
      {S::kFrequencyBeat, 10.0f, "1.95 mHz", 0.005f},
  };
  for (const Case& c : cases) {
    const VDSPPortConvert* converter = Get(c.converter);
    const std::string shown = Show(converter, c.value);
    EXPECT_EQ(shown, c.text) << converter->GetClassName() << " value " << c.value;
    EXPECT_NEAR(converter->TextToValue(shown.c_str(), 0.0f), c.value, c.tolerance)
        << converter->GetClassName() << " \"" << shown << "\"";
  }
  // A capital M before the unit stays what it was: the plain number, not a thousandth.
  EXPECT_FLOAT_EQ(Get(S::kFrequency)->TextToValue("2 MHz", 0.0f), 2.0f);
  // A small m before the unit means a thousandth, whereas a bare "2m" is read as 2e6 by the same
  // converter.
  EXPECT_FLOAT_EQ(Get(S::kFrequency)->TextToValue("2 mhz", 0.0f), 0.002f);
}

TEST_F(ConvertersTest, NoTextOrValueGivesANonFiniteResult) {
  const float inf = std::numeric_limits<float>::infinity();
  // 3e38 is finite but close to the largest float, so doubling it or raising it to a power
  // overflows.
  const float values[] = {inf, -inf, std::numeric_limits<float>::quiet_NaN(), 3e38f, -3e38f, 0.0f};
  // The texts reach infinity by different routes: by name, by a number beyond the float range, by
  // division by zero, and by powers or prefixes that multiply up. Zero and negative amounts are
  // there for the converters that take a logarithm.
  const char* texts[] = {"inf",     "-inf",   "nan", "1e39", "0",   "-1",   "0 Hz",    "-5 kHz",
                         "9^9^9^9", "-9^9^9", "",    "-oo",  "1/0", "0^-1", "1Y*1Y*1Y"};
  for (int i = 0; i < static_cast<int>(SharedConverter::kCount); ++i) {
    const VDSPPortConvert* converter = Get(static_cast<SharedConverter>(i));
    // Stops the test here, as the calls below go through this pointer.
    ASSERT_NE(converter, nullptr) << i;
    for (float aux : {0.0f, 1.0f, inf, std::numeric_limits<float>::quiet_NaN()}) {
      for (const char* text : texts) {
        EXPECT_TRUE(std::isfinite(converter->TextToValue(text, aux)))
            << converter->GetClassName() << " \"" << text << "\"";
      }
      for (float value : values) {
        const std::string shown = Show(converter, value, aux);
        // Infinity may have a text of its own, so only "nan" is ruled out. The next check then
        // requires that whatever was shown reads back as a finite number.
        EXPECT_EQ(shown.find("nan"), std::string::npos) << converter->GetClassName() << value;
        EXPECT_TRUE(std::isfinite(converter->TextToValue(shown.c_str(), aux)));
      }
    }
  }
}

TEST_F(ConvertersTest, TextsAreCutToTheCallersBuffer) {
  for (int i = 0; i < static_cast<int>(SharedConverter::kCount); ++i) {
    const VDSPPortConvert* converter = Get(static_cast<SharedConverter>(i));
    // The size counts the terminator: 4 allows three characters, and 1 allows an empty text. The
    // buffer is larger than the largest size, so a write past the end hits a '#' that can be
    // checked.
    for (int32_t size : {0, 1, 2, 4}) {
      char buffer[8];
      std::memset(buffer, '#', sizeof buffer);
      converter->ValueToText(0.3f, buffer, size, 0.0f);
      // With no room even for a terminator nothing may be written. The length check is skipped
      // because the buffer then holds no end of string.
      if (size == 0) {
        EXPECT_EQ(buffer[0], '#') << converter->GetClassName();
        continue;
      }
      EXPECT_LE(std::strlen(buffer), static_cast<size_t>(size - 1)) << converter->GetClassName();
      EXPECT_EQ(buffer[size], '#') << converter->GetClassName() << " wrote past " << size;
    }
  }
}

TEST_F(ConvertersTest, SharedSetIsMadeInCreationOrderAndReleasedOnce) {
  // Listed in the order of the SharedConverter values, because the loop below uses one index for
  // both.
  const char* names[] = {
      "VConvertFloat",
      "VConvertDoubleLog",
      "VConvertInt",
      "VConvertCube",
      "VConvertAmp",
      "VConvertMidiKey",
      "VConvertPitch",
      "VConvertPitchRelative",
      "VConvertPitchCube",
      "VConvertResistance",
      "VConvertResistanceLog",
      "VConvertSwitch",
      "VConvertDecibel",
      "VConvertFrequency",
      "VConvertFrequencyLog",
      "VConvertFrequencyPitch",
      "VConvertTime",
      "VConvertTimeLog",
      "VConvertTimeCube",
      "VConvertBPM",
      "VConvertBPMCube",
      "VConvertPercentage",
      "VConvertMix",
      "VConvertPan",
      "VConvertAngle",
      "VConvertTimeBeat",
      "VConvertTimeBeatCube",
      "VConvertFrequencyBeat",
      "VConvertFrequencyBeatCube",
  };
  // A converter added to the enumeration without a name here stops the build instead of going
  // untested.
  static_assert(std::size(names) == static_cast<size_t>(SharedConverter::kCount));
  VDSPPortConvert* first = Get(SharedConverter::kFloat);
  VDSP::CreateSharedPortConverters();  // a second call keeps what exists
  EXPECT_EQ(Get(SharedConverter::kFloat), first);
  for (size_t i = 0; i < std::size(names); ++i) {
    const VDSPPortConvert* converter = Get(static_cast<SharedConverter>(i));
    EXPECT_STREQ(converter->GetClassName(), names[i]);
    // The direct parent is compared, so a converter derived from another converter would fail even
    // though it is still a port converter.
    EXPECT_EQ(converter->GetObjectClass()->GetParent(), VDSP::VDSPPortConvert::GetClass());
    // The set holds the one reference and the getter adds none, so callers borrow the pointer.
    EXPECT_EQ(converter->GetRetainCount(), 1) << names[i];
    EXPECT_EQ(converter->GetItemCount(), 0) << names[i];
  }
  // The end marker is not a converter, and asking for it gives null rather than a read past the
  // set.
  EXPECT_EQ(VDSP::GetSharedPortConverter(SharedConverter::kCount), nullptr);
  // TearDown() releases the set once more after this, so releasing an empty set has to work too.
  VDSP::ReleaseSharedPortConverters();
  EXPECT_EQ(Get(SharedConverter::kFloat), nullptr);

  // The default float converter lives outside the set: it can be made after the set is gone, and
  // has its own release.
  VDSP::CreateDefaultFloatConverter();
  VDSPPortConvert* fallback = VDSP::GetDefaultFloatConverter();
  ASSERT_NE(fallback, nullptr);
  EXPECT_STREQ(fallback->GetClassName(), "VConvertFloat");
  VDSP::ReleaseDefaultFloatConverter();
  EXPECT_EQ(VDSP::GetDefaultFloatConverter(), nullptr);
}

// The shown frequency is 0.1 * value^3, so a value of 1 is a tenth of a hertz. This converter is
// not in the indexed set and comes from its own GetShared(). Here "100m" means 100 thousandths,
// unlike the "2m" that kFrequency reads as 2e6.
TEST_F(ConvertersTest, FrequencyCubeShowsAndReadsTenthsOfAHertz) {
  const VDSPPortConvert* converter = VDSP::VConvertFrequencyCube::GetShared();
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(Show(converter, 1.0f), "0.10 Hz");
  EXPECT_FLOAT_EQ(converter->TextToValue("0.1", 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(converter->TextToValue("100m", 0.0f), 1.0f);  // letter case kept
}

TEST(ConvertDoubleScaled, ShowsAndReadsItsRange) {
  VDSP::VConvertDoubleScaled converter;
  // The value is a position in the range: 0.5 shows -60 + 0.5 * 60 = -30, and reading divides (-30
  // + 60) by the width of 60 to get 0.5 back.
  converter.SetRange(-60.0f, 0.0f, "dB", 3);
  EXPECT_EQ(Show(&converter, 0.5f), "-30 dB");
  EXPECT_EQ(Show(&converter, 1.0f), "0 dB");
  EXPECT_FLOAT_EQ(converter.TextToValue("-30", 0.0f), 0.5f);
  converter.SetRange(2.0f, 2.0f, "", 3);  // an empty range has no position to divide into
  EXPECT_EQ(converter.TextToValue("5", 0.0f), 0.0f);
}

TEST(NoteDivision, NamesPlainDottedAndTripletLengths) {
  struct Case {
    float value;
    const char* text;
  };
  // The value is the base-two logarithm of the length in quarter notes: 2 is four quarters, a
  // whole note, and -1 is an eighth. Dotted lengths are 1.5 times the plain one and triplets 2/3
  // of it. The lower limit of -9 shows "0", while -8.9 just above it rounds to 2^-9 quarters,
  // which is 1/2048. A huge value is held at 2^62 instead of overflowing.
  const Case cases[] = {
      {0.0f, "1/4"},
      {2.0f, "1"},
      {3.0f, "2"},
      {-1.0f, "1/8"},
      {std::log2(1.5f), "1/4d"},
      {std::log2(2.0f / 3), "1/4t"},
      {-9.0f, "0"},
      {-8.9f, "1/2048"},
      {1e30f, "4611686018427387904"},
  };
  for (const Case& c : cases) {
    char buffer[64];
    VDSP::FormatNoteDivision(buffer, sizeof buffer, c.value, -9.0f);
    EXPECT_STREQ(buffer, c.text) << c.value;
  }
  char small[4];
  // "1/4d" and its terminator need five bytes, so the dot mark is what gets lost and the text
  // equals that of a plain quarter.
  VDSP::FormatNoteDivision(small, sizeof small, std::log2(1.5f), -9.0f);
  EXPECT_STREQ(small, "1/4");
}

// The result is 2^-value, the reciprocal of the quarter-note count: -2 gives 4 and 6 gives 1/64.
// At the lower limit it is a fixed 1e10 and not the 512 that the formula would give for -9.
TEST(NoteDivision, LengthOfADivisionValue) {
  EXPECT_FLOAT_EQ(VDSP::NoteDivisionLength(0.0f, -9.0f), 1.0f);
  EXPECT_FLOAT_EQ(VDSP::NoteDivisionLength(-2.0f, -9.0f), 4.0f);
  EXPECT_FLOAT_EQ(VDSP::NoteDivisionLength(6.0f, -9.0f), 1.0f / 64);
  EXPECT_NEAR(VDSP::NoteDivisionLength(-std::log2(1.5f), -9.0f), 1.5f, 1e-5f);
  EXPECT_EQ(VDSP::NoteDivisionLength(-9.0f, -9.0f), 1e10f);
}

}  // namespace
