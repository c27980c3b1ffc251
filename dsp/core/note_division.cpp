#include "dsp/core/note_division.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dsp/core/math.h"

namespace VDSP {

namespace {

// Powers beyond this are no musical length; they are cut so the text stays a whole number.
constexpr int32_t kLargestPower = 62;

}  // namespace

void FormatNoteDivision(char* buffer, int32_t size, float value, float lowerLimit) {
  if (!(value > lowerLimit)) {
    CopyConvertText(buffer, size, "0");
    return;
  }
  const double x = static_cast<double>(FiniteValue(value)) - 2.0;
  int32_t n = RoundAway(x);
  const int32_t m = RoundAway(3.0 * (x - n));
  const char* ending = "";
  if (m == -1) {
    --n;
    ending = "d";
  } else if (m == 1) {
    ++n;
    ending = "t";
  }
  if (n > kLargestPower) n = kLargestPower;
  if (n < -kLargestPower) n = -kLargestPower;
  char text[40];
  char* p = text;
  if (n < 0) {
    std::memcpy(p, "1/", 2);
    p += 2;
  }
  const uint64_t power = uint64_t{1} << (n < 0 ? -n : n);
  p = std::to_chars(p, text + 30, power).ptr;
  std::strcpy(p, ending);
  CopyConvertText(buffer, size, text);
}

// Both steps round to the nearest whole number (halves upward): the selector rounding
// (floor(x + 0.25)) would take the dotted values of a period (log2 1.5 = 0.585) and the
// triplet values of a division (log2(2/3) - k) one step too far, to 9/16 of a power of two.
float NoteDivisionLength(float value, float floor) {
  if (!(value > floor)) return 1e10f;
  const int32_t n = FloorToInt(static_cast<double>(value) + 0.5);
  const float y = 3.0f * (value - static_cast<float>(n));
  const int32_t m = FloorToInt(static_cast<double>(y) + 0.5);
  return FiniteValue(std::pow(2.0, -(n + 0.4150375f * m)));
}

void CopyConvertText(char* buffer, int32_t size, const char* text) {
  if (buffer == nullptr || size <= 0) return;
  size_t n = text ? std::strlen(text) : 0;
  n = std::min(n, static_cast<size_t>(size - 1));
  if (n > 0) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

}  // namespace VDSP
