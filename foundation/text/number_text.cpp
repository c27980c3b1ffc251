#include "foundation/text/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/core/types.h"

namespace VFoundation {
namespace {

constexpr int32_t kMaxWidth = 16;

// Writes text into buffer, cut to at most maxChars characters (nothing for 0 or less).
void WriteCut(char* buffer, const char* text, int32_t maxChars) {
  size_t n = 0;
  if (maxChars > 0) n = std::min<size_t>(std::strlen(text), static_cast<size_t>(maxChars));
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

// The word shown when the integer part does not fit.
void WriteLarge(char* buffer, bool negative, bool showPlus, int32_t width) {
  WriteCut(buffer, negative ? "-large" : (showPlus ? "+large" : "large"), width);
}

// The text of a value that is not a number; the routines never convert it to an integer.
void WriteNotANumber(char* buffer, int32_t width) { WriteCut(buffer, "nan", width); }

std::string Digits(uint64_t n) { return std::to_string(n); }

uint64_t PowerOfTen(int32_t p) {
  uint64_t r = 1;
  for (int32_t i = 0; i < p; ++i) r *= 10;
  return r;
}

}  // namespace

void VFormatDouble(double value, char* buffer, int32_t width, bool showPlus) {
  if (buffer == nullptr) return;
  if (width > kMaxWidth) width = kMaxWidth;
  const bool negative = std::signbit(value);
  const double a = std::fabs(value);
  if (std::isnan(a)) {
    WriteNotANumber(buffer, width);
    return;
  }
  if (a < 1e-10) {
    std::strcpy(buffer, showPlus ? "+0" : "0");
    return;
  }
  // Decimals: as many as the width leaves after the integer part, at most width - 2.
  // Computed in double first: an infinite value has no integer part that fits.
  const double e = std::trunc(static_cast<double>(width) - std::log10(a) - 1.0);
  if (!(e >= 0.0) || width - 2 < 0) {
    WriteLarge(buffer, negative, showPlus, width);
    return;
  }
  const int32_t p = std::min(static_cast<int32_t>(e), width - 2);
  const uint64_t n = static_cast<uint64_t>(std::trunc(a * std::pow(10.0, p) + 0.5));
  std::string digits = Digits(n);
  if (p == 0 && static_cast<int32_t>(digits.size()) > width) {
    // Rounding carried a whole number into one more digit than the width holds.
    WriteLarge(buffer, negative, showPlus, width);
    return;
  }
  if (p > 0) {
    if (static_cast<int32_t>(digits.size()) <= p)
      digits.insert(0, static_cast<size_t>(p + 1) - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(p), 1, '.');
  }
  std::string text(negative ? "-" : (showPlus ? "+" : ""));
  text += digits;
  const size_t limit = static_cast<size_t>(width) + 1;
  if (text.size() > limit) text.resize(limit);
  if (text.size() == limit && text[static_cast<size_t>(width)] == '.')
    text.resize(static_cast<size_t>(width));
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

void VFormatDoubleFixed(double value, char* buffer, int32_t width, int32_t decimals,
                        bool showPlus) {
  if (buffer == nullptr) return;
  if (width > kMaxWidth) width = kMaxWidth;
  const double a = std::fabs(value);
  if (std::isnan(a)) {
    WriteNotANumber(buffer, width);
    return;
  }
  const bool negative = value < 0.0;
  if (std::isinf(a)) {
    WriteLarge(buffer, negative, showPlus, width);
    return;
  }
  int32_t integerDigits = 1;
  for (double t = std::trunc(a); t >= 10.0 && integerDigits <= kMaxWidth; t = std::trunc(t / 10.0))
    ++integerDigits;
  if (integerDigits > width) {
    WriteLarge(buffer, negative, showPlus, width);
    return;
  }
  int32_t d = decimals;
  if (d < 0 || d > width - integerDigits) d = width - integerDigits;
  const uint64_t n = static_cast<uint64_t>(std::trunc(a * std::pow(10.0, d) + 0.5));
  const uint64_t scale = PowerOfTen(d);
  std::string text = negative ? "-" : (showPlus ? "+" : "");
  text += Digits(n / scale);
  if (d > 0) {
    std::string fraction = Digits(n % scale);
    text += '.';
    text.append(static_cast<size_t>(d) - fraction.size(), '0');
    text += fraction;
  }
  const size_t limit = static_cast<size_t>(width) + 1 + ((negative || showPlus) ? 1 : 0);
  if (text.size() > limit) text.resize(limit);
  if (text.size() == limit && text.back() == '.') text.pop_back();
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

void VFormatInteger(int32_t value, char* buffer, int32_t width, bool pad, bool showPlus) {
  if (buffer == nullptr) return;
  if (width > kMaxWidth) width = kMaxWidth;
  if (width <= 0) width = 6;
  char text[32];
  const long v = value;
  if (showPlus && pad) {
    VFoundation::VSPrintf(text, sizeof text, "%+*li", static_cast<int>(width - 1), v);
  } else if (showPlus) {
    VFoundation::VSPrintf(text, sizeof text, "%+li", v);
  } else {
    VFoundation::VSPrintf(text, sizeof text, "%li", v);
  }
  // A number that does not fit shows the same words as the other routines, so that the
  // text never outgrows the caller's buffer.
  if (static_cast<int32_t>(std::strlen(text)) > width) {
    WriteLarge(buffer, value < 0, showPlus, width);
    return;
  }
  std::strcpy(buffer, text);
}

void VFormatNoteName(int32_t key, char* buffer) {
  if (buffer == nullptr) return;
  static const char* const kNames[24] = {" C", "C#", " D", "D#", " E", " F", "F#", " G",
                                         "G#", " A", "A#", " B", " C", "C#", " D", "D#",
                                         " E", " F", "F#", " G", "G#", " A", "A#", " B"};
  const int64_t k = static_cast<int64_t>(key) - 12;
  const int64_t octave = k / 12;
  const int64_t note = k - 12 * octave;
  // At most 6 characters: octaves beyond what fits are cut rather than overrun the buffer.
  char text[32];
  VFoundation::VSPrintf(text, sizeof text, "%s%li", kNames[note + 12], static_cast<long>(octave));
  WriteCut(buffer, text, 6);
}

void VFormatPitchAsNoteName(double pitch, char* buffer) {
  double nearest = std::floor(12.0 * pitch + 0.5);
  if (std::isnan(nearest)) nearest = 0.0;
  // Saturate before converting: far-off pitches still name a key instead of overflowing.
  nearest = std::clamp(nearest, -1.0e9, 1.0e9);
  VFormatNoteName(69 + static_cast<int32_t>(nearest), buffer);
}

void VFormatAmplitudeAsDecibels(double amplitude, char* buffer, int32_t width, bool showPlus) {
  if (buffer == nullptr) return;
  if (amplitude <= 1e-20) {
    std::strncpy(buffer, "-oo", 32);
    return;
  }
  VFormatDouble(20.0 * std::log10(amplitude), buffer, width, showPlus);
}

void VFormatOctavesAsSemitones(double octaves, char* buffer, int32_t width) {
  VFormatDouble(12.0 * octaves, buffer, width, true);
}

double VParseDouble(const char* text) {
  if (text == nullptr) return 0.0;
  // Decimal numbers only, whatever the locale; a quotient beyond the double range is held
  // to its largest value, so a text never gives a value that is not finite.
  double v = VParseDecimal(text);
  if (const char* slash = std::strchr(text, '/')) {
    const double d = VParseDecimal(slash + 1);
    if (d != 0.0)
      v = std::clamp(v / d, -std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::max());
  }
  return v;
}

namespace {
// Formats into a scratch buffer, then copies what fits into the caller's buffer.
void ToTextInto(double value, char* buffer, int32_t size, int32_t precision) {
  if (buffer == nullptr || size <= 0) return;
  const int32_t width = size < 6 ? size : precision;
  char text[kMaxWidth + 8];
  VFormatDouble(value, text, width, false);
  WriteCut(buffer, text, size - 1);
}
}  // namespace

void VConvertDoubleToText::ToText(double value, char* buffer, int32_t size) {
  ToTextInto(value, buffer, size, precision);
}

void VConvertFloatToText::ToText(float value, char* buffer, int32_t size) {
  ToTextInto(static_cast<double>(value), buffer, size, precision);
}

double VConvertTextToDouble::FromText(const char* text) { return VParseDouble(text); }

float VConvertTextToFloat::FromText(const char* text) {
  return static_cast<float>(VParseDouble(text));
}

}  // namespace VFoundation
