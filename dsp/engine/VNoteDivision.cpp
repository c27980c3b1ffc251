#include "dsp/engine/VNoteDivision.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "dsp/engine/VDSPMath.h"
#include "dsp/engine/VDSPPortConvert.h"

namespace VDSP {

namespace {

// The engine's rounding of a selector value: floor(2x + 0.5) shifted right by one bit.
int32_t RoundSelector(float x) { return FloorToInt(2.0 * static_cast<double>(x) + 0.5) >> 1; }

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

float NoteDivisionLength(float value, float floor) {
  if (!(value > floor)) return 1e10f;
  const int32_t n = RoundSelector(value);
  const float y = 3.0f * (value - static_cast<float>(n));
  const int32_t m = RoundSelector(y);
  return FiniteValue(std::pow(2.0, -(n + 0.4150375f * m)));
}

}  // namespace VDSP
