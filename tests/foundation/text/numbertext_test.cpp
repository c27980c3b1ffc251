// Fixed-width number texts and reading typed numbers back.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/core/types.h"
#include "foundation/support/locale_test_support.h"
#include "foundation/text/number_text.h"

using namespace VFoundation;

namespace {

// The buffer is filled with X first, so that a missing terminator would show up as stray
// characters in the compared text.
std::string Double(double v, int32_t width, bool plus) {
  char buf[64];
  std::memset(buf, 'X', sizeof buf);
  VFormatDouble(v, buf, width, plus);
  return buf;
}

std::string Fixed(double v, int32_t width, int32_t decimals, bool plus) {
  char buf[64];
  VFormatDoubleFixed(v, buf, width, decimals, plus);
  return buf;
}

std::string Integer(int32_t v, int32_t width, bool pad, bool plus) {
  char buf[64];
  VFormatInteger(v, buf, width, pad, plus);
  return buf;
}

std::string Note(int32_t key) {
  char buf[16];
  VFormatNoteName(key, buf);
  return buf;
}

// A value with its expected texts at width 4 without and with a forced plus, and at width 6
// without one.
struct DoubleRow {
  double value;
  const char* width4;
  const char* width4_plus;
  const char* width6;
};

const DoubleRow kDoubleTable[] = {
    {1.5, "1.50", "+1.50", "1.5000"},      {440, "440", "+440", "440.00"},
    {12.345, "12.3", "+12.3", "12.345"},   {0.25, "0.25", "+0.25", "0.2500"},
    {5, "5.00", "+5.00", "5.0000"},        {100, "100.0", "+100", "100.000"},
    {99.99, "100.0", "+100", "99.990"},    {999.96, "1000", "+1000", "999.96"},
    {-7.25, "-7.25", "-7.25", "-7.2500"},  {-100, "-100", "-100", "-100.00"},
    {0.005, "0.01", "+0.01", "0.0050"},    {0.0005, "0.00", "+0.00", "0.0005"},
    {0.001234, "0.00", "+0.00", "0.0012"}, {123456, "larg", "+lar", "123456"},
    {10000, "larg", "+lar", "10000.0"},
};

TEST(FormatDouble, Table) {
  for (const DoubleRow& row : kDoubleTable) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(Double(row.value, 4, false), row.width4);
    EXPECT_EQ(Double(row.value, 4, true), row.width4_plus);
    EXPECT_EQ(Double(row.value, 6, false), row.width6);
  }
}

// Values this close to zero lose both sign and decimals, while the 0.0005 of the table still gives
// "0.00". A requested plus is kept.
TEST(FormatDouble, TinyAndNegativeZeroAreZeroWithoutSign) {
  EXPECT_EQ(Double(-0.0, 6, false), "0");
  EXPECT_EQ(Double(-0.0, 6, true), "+0");
  EXPECT_EQ(Double(5e-11, 4, false), "0");
  EXPECT_EQ(Double(-5e-11, 4, true), "+0");
}

// The value 3.0 would fit as a digit at width 1, but the word is used there, and a sign takes the
// only place. For -123456 at width 4 the sign leaves room for three letters.
TEST(FormatDouble, NarrowWidthsShowTheLargeWords) {
  EXPECT_EQ(Double(3.0, 0, false), "");
  EXPECT_EQ(Double(3.0, 1, false), "l");
  EXPECT_EQ(Double(-3.0, 1, false), "-");
  EXPECT_EQ(Double(3.0, 1, true), "+");
  EXPECT_EQ(Double(-123456, 4, false), "-lar");
}

TEST(FormatDouble, NeverWritesAnExponentAndStaysInItsBuffer) {
  for (double v : {1e300, -1e300, 1e-9, 123456789012.0, 0.1, 9.99999999}) {
    for (int32_t w = -2; w <= 20; ++w) {
      char buf[64];
      std::memset(buf, 'X', sizeof buf);
      VFormatDouble(v, buf, w, true);
      // The width is held between 2 and 16 and two more characters are allowed for, so width 20
      // may give at most 18 and width -2 at most 4.
      const size_t limit = static_cast<size_t>(std::min(std::max(w, 2), 16)) + 2;
      EXPECT_LE(std::strlen(buf), limit) << v << " width " << w;
      // The only 'e' a text may hold is the one of "large".
      if (std::strchr(buf, 'e') != nullptr) {
        EXPECT_NE(std::strstr(buf, "large"), nullptr) << buf;
      }
    }
  }
}

TEST(FormatDouble, NonFiniteValuesAreNotConvertedToIntegers) {
  // The whole word has five letters and fits width 6, and with the minus sign it fills it exactly.
  EXPECT_EQ(Double(std::numeric_limits<double>::infinity(), 6, false), "large");
  EXPECT_EQ(Double(-std::numeric_limits<double>::infinity(), 6, false), "-large");
  EXPECT_EQ(Double(std::numeric_limits<double>::quiet_NaN(), 6, false), "nan");
}

TEST(FormatDouble, RoundingCarryBeyondTheWidthIsLarge) {
  // Six integer digits leave no room for decimals, and rounding gives 1000000, one digit too many.
  // In the next case the two decimals suit one integer digit, and the carry to 10.00 is allowed to
  // add a character.
  EXPECT_EQ(Double(999999.7, 6, false), "large");
  EXPECT_EQ(Double(9.99999, 4, false), "10.00");
}

TEST(FormatDoubleFixed, Table) {
  struct Row {
    double value;
    const char* auto_plus;
    const char* two;
    const char* one;
  };
  // Here the width counts digits, not the point or the sign. With three digits, 12 shows one
  // decimal even when two are asked for, and 100 shows none. Decimals of -1 fill the width, so 7
  // becomes "+7.00". The word for 1234 is cut to three characters with its sign included.
  const Row rows[] = {
      {7, "+7.00", "7.00", "7.0"},    {12, "+12.0", "12.0", "12.0"}, {100, "+100", "100", "100"},
      {-7, "-7.00", "-7.00", "-7.0"}, {0.5, "+0.50", "0.50", "0.5"}, {123.4, "+123", "123", "123"},
      {1234, "+la", "lar", "lar"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(Fixed(row.value, 3, -1, true), row.auto_plus);
    EXPECT_EQ(Fixed(row.value, 3, 2, false), row.two);
    EXPECT_EQ(Fixed(row.value, 3, 1, false), row.one);
  }
}

TEST(FormatDoubleFixed, RoundingCarryStaysWithinItsLength) {
  // Two decimals would round 9.996 to 10.00, which has four digits, so one decimal is given up.
  const std::string text = Fixed(9.996, 3, 2, false);
  EXPECT_EQ(text, "10.0");
}

TEST(FormatInteger, SignsPaddingAndWidths) {
  EXPECT_EQ(Integer(42, 4, false, false), "42");
  EXPECT_EQ(Integer(42, 4, false, true), "+42");
  // Padding at width 5 gives four characters in all, and the unsigned case below gets no padding.
  EXPECT_EQ(Integer(42, 5, true, true), " +42");
  EXPECT_EQ(Integer(-42, 5, true, true), " -42");
  EXPECT_EQ(Integer(42, 5, true, false), "42");
  EXPECT_EQ(Integer(123456, 0, false, false), "123456");  // width 0 counts as 6
  EXPECT_EQ(Integer(1234567, 6, false, false), "large");
  // The smallest 32-bit integer is written as a difference because 2147483648 does not fit an int.
  // Its size must not upset the sign handling.
  EXPECT_EQ(Integer(-2147483647 - 1, 3, false, false), "-la");
}

TEST(FormatNoteName, KeysAndOctaves) {
  struct Row {
    int32_t key;
    const char* name;
  };
  // A natural note has a leading space so that it lines up with the sharps. Key 60 is 5 octaves of
  // 12, less 1, which gives C4, and 127 is 10 octaves and 7 keys, which gives G9.
  const Row rows[] = {{60, " C4"}, {69, " A4"}, {70, "A#4"}, {0, " C-1"}, {1, "C#0"},
                      {11, " B0"}, {12, " C0"}, {13, "C#0"}, {23, " B0"}, {127, " G9"}};
  for (const Row& row : rows) EXPECT_EQ(Note(row.key), row.name) << row.key;
}

TEST(FormatNoteName, ExtremeKeysStayWithinSixCharacters) {
  for (int32_t key :
       {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), -1000000}) {
    char buf[8];
    std::memset(buf, 'X', sizeof buf);
    VFormatNoteName(key, buf);
    // Six characters and the terminator fit the buffer of eight even for the longest octave
    // numbers.
    EXPECT_LE(std::strlen(buf), 6u);
  }
}

TEST(FormatPitchAsNoteName, NearestKeyToAPitchInOctaves) {
  char buf[16];
  // Pitch 0 is A4 and one octave is twelve keys, so -1 gives A3 and 1/12 the next key up.
  VFormatPitchAsNoteName(0.0, buf);
  EXPECT_STREQ(buf, " A4");
  VFormatPitchAsNoteName(-1.0, buf);
  EXPECT_STREQ(buf, " A3");
  VFormatPitchAsNoteName(1.0 / 12.0, buf);
  EXPECT_STREQ(buf, "A#4");
  // A pitch that is not a number is named like pitch 0.
  VFormatPitchAsNoteName(std::numeric_limits<double>::quiet_NaN(), buf);
  EXPECT_STREQ(buf, " A4");
}

TEST(FormatAmplitudeAsDecibels, DecibelsAndSilence) {
  char buf[32];
  // The level is 20 times the base-10 logarithm: 8 gives 18.06, rounded to one decimal at this
  // width, and 0.5 gives -6.02.
  VFormatAmplitudeAsDecibels(8.0, buf, 4, false);
  EXPECT_STREQ(buf, "18.1");
  VFormatAmplitudeAsDecibels(0.5, buf, 4, false);
  EXPECT_STREQ(buf, "-6.02");
  VFormatAmplitudeAsDecibels(1.0, buf, 4, false);
  EXPECT_STREQ(buf, "0");
  std::memset(buf, 'X', sizeof buf);
  VFormatAmplitudeAsDecibels(0.0, buf, 4, false);
  EXPECT_STREQ(buf, "-oo");
  // The silence text clears the buffer up to its last byte, index 31, whatever the width, so a
  // caller must bring at least 32 bytes.
  for (size_t i = 3; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '\0');
  VFormatAmplitudeAsDecibels(-1.0, buf, 4, false);
  EXPECT_STREQ(buf, "-oo");
}

TEST(FormatOctavesAsSemitones, AlwaysSigned) {
  char buf[32];
  // Half an octave is six semitones, and the plus is written without being asked for.
  VFormatOctavesAsSemitones(0.5, buf, 4);
  EXPECT_STREQ(buf, "+6.00");
  VFormatOctavesAsSemitones(-1.0, buf, 4);
  EXPECT_STREQ(buf, "-12.0");
}

TEST(ParseDouble, NumbersAndFractions) {
  struct Row {
    const char* text;
    double value;
  };
  // A divisor of zero is ignored, so "1/0" gives 1. Only the first division counts, so "10/4/2"
  // gives 2.5, and text after the number, such as a unit, is dropped.
  const Row rows[] = {{"3/4", 0.75},      {"1/0", 1.0}, {"2.5", 2.5},
                      {"7 / 2", 3.5},     {"abc", 0.0}, {"10/4/2", 2.5},
                      {"  -1e2", -100.0}, {"", 0.0},    {"5kHz", 5.0}};
  for (const Row& row : rows) EXPECT_DOUBLE_EQ(VParseDouble(row.text), row.value) << row.text;
  EXPECT_EQ(VParseDouble(nullptr), 0.0);
}

TEST(ConvertToText, WidthFollowsTheBufferOrThePrecision) {
  VConvertDoubleToText d;
  char big[64];
  // A roomy buffer leaves the width to the precision, which gives six characters here; setting it
  // to 4 below gives "2.50".
  d.ToText(3.14159, big, sizeof big);
  EXPECT_STREQ(big, "3.1416");
  char small[4];
  d.ToText(3.14159, small, sizeof small);
  EXPECT_STREQ(small, "3.1");  // width 4 gives 3.14, cut to what the buffer holds
  char five[5];
  d.ToText(3.14159, five, sizeof five);
  EXPECT_STREQ(five, "3.14");

  VConvertFloatToText f;
  f.precision = 4;
  f.ToText(2.5f, big, sizeof big);
  EXPECT_STREQ(big, "2.50");
}

TEST(ConvertFromText, DoubleAndFloat) {
  VConvertTextToDouble d;
  VConvertTextToFloat f;
  EXPECT_DOUBLE_EQ(d.FromText("1/3"), 1.0 / 3.0);
  EXPECT_FLOAT_EQ(f.FromText("1/3"), static_cast<float>(1.0 / 3.0));
}

}  // namespace

// Number texts are decimal only: the C library's other forms would put a NaN or an
// infinity into a parameter, and hexadecimal would read "0x10" as 16.
TEST(NumberParse, DecimalNumbersOnlyAndAlwaysFinite) {
  struct Case {
    const char* text;
    double value;
  };
  // Results beyond the range of a double are held at its largest value, for a single number and
  // for a quotient alike, and too small ones become 0. An exponent mark without digits is not part
  // of the number, so "1e" is 1.
  const Case cases[] = {
      {"nan", 0.0},
      {"-NaN(1)", 0.0},
      {"inf", 0.0},
      {"-Infinity", 0.0},
      {"0x10", 0.0},
      {"0X1p4", 0.0},
      {"1e999", DBL_MAX},
      {"-1e999", -DBL_MAX},
      {"1e-999", 0.0},
      {"1e300/1e-300", DBL_MAX},
      {"-1e300/1e-300", -DBL_MAX},
      {" \t+.5", 0.5},
      {"5.", 5.0},
      {".", 0.0},
      {"-", 0.0},
      {"1e", 1.0},
      {"2.5e+2x", 250.0},
      {"1/0", 1.0},
      {"3/4", 0.75},
      {"10/4/2", 2.5},
  };
  for (const Case& c : cases) {
    const double v = VParseDouble(c.text);
    EXPECT_TRUE(std::isfinite(v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  const char* text = "  -12.5e1 rest";
  const char* end = nullptr;
  EXPECT_EQ(VParseDecimal(text, &end), -125.0);
  // The end pointer stops right after the last character used. When no number is found it stays at
  // the start of the text, which tells a failed parse from a real 0.
  EXPECT_STREQ(end, " rest");
  EXPECT_EQ(VParseDecimal("inf", &end), 0.0);
  EXPECT_STREQ(end, "inf");
}

// Runs under the decimal comma locale, and is skipped where that cannot be set.
class NumberTextDecimalComma : public localetest::DecimalCommaTest {};

TEST_F(NumberTextDecimalComma, TextsKeepTheDecimalPoint) {
  struct Case {
    const char* text;
    double value;
  };
  for (const Case& c :
       {Case{"2.5", 2.5}, Case{"-1.25e2", -125.0}, Case{"7 / 2", 3.5}, Case{"0.75/0.5", 1.5}}) {
    EXPECT_EQ(VParseDouble(c.text), c.value) << c.text;
  }
  VConvertDoubleToText toText;
  char buf[64];
  toText.ToText(3.14159, buf, sizeof buf);
  EXPECT_STREQ(buf, "3.1416");
  EXPECT_EQ(Fixed(0.5, 3, 2, false), "0.50");

  // The result is the number of characters written, here the three of "0.5".
  EXPECT_EQ(VPrintDecimal(buf, sizeof buf, 0.5, 'g', 6), 3);
  EXPECT_STREQ(buf, "0.5");
  VPrintDecimal(buf, sizeof buf, -2.5, 'f', 6);
  EXPECT_STREQ(buf, "-2.500000");
  VSPrintf(buf, sizeof buf, "%g|%.2f", 1.5, 0.25);
  EXPECT_STREQ(buf, "1.5|0.25");
  // Written and read back exactly at full precision.
  for (double v : {0.1, -2.5e-7, 1e300, 123456.789, 4.9e-324}) {
    // Seventeen significant digits are enough to tell any two doubles apart, so the comparison may
    // be exact, even for the smallest value above zero.
    VPrintDecimal(buf, sizeof buf, v, 'g', 17);
    EXPECT_EQ(VParseDecimal(buf), v) << buf;
  }
}
