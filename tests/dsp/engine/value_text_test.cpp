/*
 * Checks the conversion between typed value texts and numbers. EvaluateValueText reads a whole
 * expression of numbers, unit prefixes and operators; the scanner functions find, skip and parse
 * single numbers inside a longer string; and ChooseUnitPrefix goes the other way, scaling a number
 * for display and picking its letter. Evaluation and prefix choice must both give finite results,
 * whatever they are handed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dsp/engine/port_convert.h"

namespace {

using VDSP::EvaluateValueText;

TEST(EvaluateValueText, ReadsNumbersPrefixesAndOperatorsFromLeftToRight) {
  struct Case {
    const char* text;
    float value;
  };
  // Operators have no precedence: 2+3*4 is (2+3)*4 = 20. A "d" after a number multiplies it by 1.5
  // and a "t" by 2/3, so 1/4d is 0.375. Dividing by zero leaves the left side unchanged. Case
  // matters for prefixes: "2m" is 0.002 but "2M" is two million. The k of "kHz" does not scale,
  // while a bare k does.
  const Case cases[] = {
      {"1/4", 0.25f},     {"1/4d", 0.375f},    {"1/8t", 0.0833333f}, {"2+3*4", 20.0f},
      {"2^10", 1024.0f},  {"1k+500", 1500.0f}, {"10/0", 10.0f},      {"5 ms", 0.005f},
      {"-6 dB", -6.0f},   {"50%", 0.5f},       {"1.5kHz", 1.5f},     {"4d2", 6.0f},
      {"1.0f", 1.0e-15f}, {"1.0F", 1.0f},      {"2m", 0.002f},       {"2M", 2.0e6f},
      {"5mS", 0.005f},    {"5MS", 5.0e6f},     {"5 k", 5000.0f},     {"k", 0.0f},
      {"*5", 0.0f},       {"5--3", 8.0f},      {"3 deg", 3.0f},      {"12dB", 12.0f},
      {"12 db", 12.0f},   {"5e3", 5000.0f},    {"2.5E-3", 0.0025f},  {"1e9", 1e9f},
      {"", 0.0f},         {"  7", 7.0f},       {".5", 0.5f},         {"-.5u", -5e-7f},
      {"3 a", 3e-18f},    {"2Y", 2e24f},       {"1e", 1.0f},         {"10 sec", 10.0f},
      {"2 E", 2e18f},     {"2E+", 2e18f},      {"2Eq", 2.0f},        {"\n5", 5.0f},
  };
  for (const Case& c : cases) {
    // The tolerance is relative, so that 3e-18 is checked as strictly as 2e24. The tiny constant
    // only keeps it above zero when the expected value is 0.
    EXPECT_NEAR(EvaluateValueText(c.text), c.value, std::fabs(c.value) * 1e-5f + 1e-30f)
        << '"' << c.text << '"';
  }
}

// The number reader never takes the C library's special forms, and no text gives a value that
// is not finite.
TEST(EvaluateValueText, GivesFiniteValuesForEveryText) {
  const char* texts[] = {"inf",  "nan",       "-inf",    "0x1p3", "1e39",     "1e999999",
                         "0^-1", "-8^0.3333", "9^9^9^9", "1/0.0", "1Y*1Y*1Y", "-1Y*1Y*1Y"};
  for (const char* text : texts) {
    EXPECT_TRUE(std::isfinite(EvaluateValueText(text))) << text;
  }
  // With no number at the start the result is 0. "0x1p3" is also 0, not the hexadecimal 8, because
  // reading ends at the "x".
  EXPECT_EQ(EvaluateValueText("inf"), 0.0f);
  EXPECT_EQ(EvaluateValueText("0x1p3"), 0.0f);
  // The product, 1e72, is beyond the range of a float; it becomes a very large finite value with
  // its sign kept.
  EXPECT_GT(EvaluateValueText("1Y*1Y*1Y"), 1e38f);
  EXPECT_LT(EvaluateValueText("-1Y*1Y*1Y"), -1e38f);
}

TEST(NumberScanner, FindsAndSkipsNumbersInsideNames) {
  EXPECT_EQ(VDSP::FindNumber("Voice 12"), 6);
  EXPECT_EQ(VDSP::FindNumber("Voice"), -1);
  EXPECT_EQ(VDSP::FindNumber(""), -1);
  EXPECT_EQ(VDSP::FindNumberFrom(3, "a1b2"), 3);
  EXPECT_EQ(VDSP::FindNumberFrom(9, "a1b2"), -1);
  // Blanks on both sides belong to the number, so the result is the index of the "x".
  EXPECT_EQ(VDSP::SkipNumber(0, " -12.5  x"), 8);
  EXPECT_EQ(VDSP::SkipNumber(0, "+.5"), 3);
  EXPECT_TRUE(VDSP::IsNumberStart("  -.5"));
  EXPECT_FALSE(VDSP::IsNumberStart("-x"));
  int32_t end = 0;
  // The end position lies behind the prefix, not just behind the digits.
  EXPECT_DOUBLE_EQ(VDSP::ParseScaledNumber(2, &end, "x 5k"), 5000.0);
  EXPECT_EQ(end, 4);
}

TEST(ChooseUnitPrefix, ScalesToTheLetterOfItsPowerOfTen) {
  struct Case {
    float in;
    float out;
    char letter;
  };
  // Exactly 0.001 stays without a letter, while anything smaller is scaled. Beyond the outermost
  // letters the number itself grows or shrinks: 3e25 becomes 30 Y, and 1e-25 becomes 1e-13 p.
  const Case cases[] = {
      {1234.0f, 1.234f, 'k'}, {0.0005f, 0.5f, 'm'}, {0.00005f, 50.0f, 'u'}, {0.0f, 0.0f, 'p'},
      {999.0f, 999.0f, 0},    {1000.0f, 1.0f, 'k'}, {0.001f, 0.001f, 0},    {-2.5e7f, -25.0f, 'M'},
      {1e-9f, 1.0f, 'n'},     {3e25f, 30.0f, 'Y'},  {1e-25f, 1e-13f, 'p'},
  };
  for (const Case& c : cases) {
    float value = c.in;
    // Starts as a character that is never expected, so the cases without a prefix prove that a
    // zero is written.
    char letter = '?';
    VDSP::ChooseUnitPrefix(value, letter);
    EXPECT_NEAR(value, c.out, std::fabs(c.out) * 1e-5f) << c.in;
    EXPECT_EQ(letter, c.letter) << c.in;
  }
}

TEST(ChooseUnitPrefix, TurnsNonFiniteValuesIntoFiniteOnes) {
  for (float in : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity()}) {
    float value = in;
    char letter = 0;
    VDSP::ChooseUnitPrefix(value, letter);
    EXPECT_TRUE(std::isfinite(value));
  }
}

}  // namespace
