/*
 * Turns stored values into display text and typed text back into values, for plain numbers,
 * switches, keys, levels, frequencies, times, note lengths and positions. A converter's
 * WriteValueText undoes the scale that its TextToValue applies, often a logarithm or a cube root,
 * so the two formulas must be changed together. FiniteValue guards the arithmetic, and floors or
 * fixed results stand in where a root, logarithm or division has no usable answer. Apart from the
 * range that SetRange stores, the conversions keep no state in the converter. The shared instances
 * serve the time-or-beat converters as delegates.
 */
#include "dsp/engine/converters.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "dsp/engine/convert_enum.h"
#include "foundation/text/number_text.h"

namespace VDSP {

namespace {

// The single-precision third widened to double, so it lies about 1e-8 above the exact 1/3.
constexpr double kOneThird = static_cast<double>(0.33333334f);

// max(a, b) as the converters compute it, (|a - b| + a + b) / 2, in double so that large
// operands do not overflow.
double MaxOf(double a, double b) { return (std::fabs(a - b) + a + b) * 0.5; }

// The cube root of |x| with the sign of x.
double SignedCubeRoot(double x) {
  // pow gives NaN for a negative base with a fractional exponent, so the magnitude is rooted first
  // and the sign restored after: -8 gives -2.
  const double r = std::pow(std::fabs(x), kOneThird);
  return x < 0.0 ? -r : r;
}

// log2 of a number, or kLogOfNothing for numbers that have none.
double Log2OrNothing(double x) {
  // Written as a negated comparison so that NaN takes this exit too, along with zero and negative
  // numbers.
  if (!(x > 0.0)) return kLogOfNothing;
  return std::log2(x);
}

bool StartsWith(const std::string& text, const char* prefix) {
  // A text shorter than the prefix compares as different, so no length check is needed, and an
  // empty text simply does not match.
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// "-oo" or "-00" at the start of an upper-case text: minus infinity decibels.
bool IsMinusInfinity(const std::string& upper) {
  // Only the first three characters count, so a unit may follow, as in "-oodB". Callers pass the
  // compacted text, which is why blanks in front do not matter to them.
  return StartsWith(upper, "-OO") || StartsWith(upper, "-00");
}

// Writes number followed by unit (unit may be empty).
void WriteWithUnit(char* buffer, int32_t size, const char* number, const char* unit) {
  std::string text(number);
  text += unit;
  CopyConvertText(buffer, size, text.c_str());
}

// F4(x): VFormatDouble at 4 characters without a plus sign.
void WriteF4(double x, char* number) { FormatNumber(FiniteValue(x), number, 4, false); }

// The Hz text of a frequency: "440 Hz", "1.50 kHz". Frequencies too small for two decimals
// of hertz are shown in millihertz or microhertz ("1.95 mHz"), so that their text reads back
// to them and not to nothing; each prefix is taken only while its four characters cannot
// round up to 10, which keeps the choice stable when the text is read back.
void WriteHertz(double f, char* buffer, int32_t size) {
  char number[40];
  const float finite = FiniteValue(f);
  // The test is made on the narrowed float, the same number that is then printed.
  if (finite >= 1000.0f) {
    WriteF4(static_cast<double>(finite) * 0.001, number);
    WriteWithUnit(buffer, size, number, " kHz");
    return;
  }
  constexpr double kSmallest = 0.009995;  // the least frequency with a nonzero F4 text
  const double hertz = finite;
  if (hertz > 0.0 && hertz < kSmallest) {
    // 0.00195 Hz is 1.95 after scaling and takes millihertz. 0.000005 Hz is only 0.005 there,
    // below the limit, and goes on to microhertz as 5. Because hertz is already under 0.009995,
    // the millihertz number stays under 9.995.
    if (hertz * 1e3 >= kSmallest) {
      WriteF4(hertz * 1e3, number);
      WriteWithUnit(buffer, size, number, " mHz");
      return;
    }
    if (hertz * 1e6 >= kSmallest) {
      WriteF4(hertz * 1e6, number);
      WriteWithUnit(buffer, size, number, " uHz");
      return;
    }
  }
  // Zero, negative values and frequencies under about 1e-8 Hz also end here, since no prefix
  // branch accepts them.
  WriteF4(finite, number);
  WriteWithUnit(buffer, size, number, " Hz");
}

// x(text) of the frequency converters: the value of the upper-case text, in kHz when the text
// says so after its number, in mHz or uHz when a small m or u stands before its "Hz".
double FrequencyOfText(const char* text, bool keepCase) {
  // Two copies of the text are needed: the upper-case one finds the unit however it is typed, and
  // the one in typed case tells a small m from a capital M. An index found in one is used in the
  // other, so both must keep the same characters at the same positions.
  const std::string compact = CompactText(text);
  const std::string upper = CompactUpperText(text);
  double x = EvaluateValueText(keepCase ? compact.c_str() : upper.c_str());
  const size_t khz = upper.find("KHZ");
  if (khz != std::string::npos && khz > 0) x *= 1000.0;
  const size_t hz = upper.find("HZ");
  // The index must be above 1 so that at least one character stands before the prefix. In
  // "1.95mHz" the unit is found at 5 and the m at 4, so the evaluated number is multiplied by
  // 0.001.
  if (hz != std::string::npos && hz > 1) {
    if (compact[hz - 1] == 'm') x *= 1e-3;
    if (compact[hz - 1] == 'u') x *= 1e-6;
  }
  return x;
}

// A time in seconds shown as F4 seconds from 1 s on, else F4 milliseconds.
void WriteSecondsF4(double t, char* buffer, int32_t size) {
  char number[40];
  // 0.25 becomes 250 with " ms", while 1.5 keeps its number and gets " s". Zero and negative times
  // take the millisecond branch.
  if (t >= 1.0) {
    WriteF4(t, number);
    WriteWithUnit(buffer, size, number, " s");
  } else {
    WriteF4(1000.0 * t, number);
    WriteWithUnit(buffer, size, number, " ms");
  }
}

}  // namespace

// Defines the parts that differ only in their strings. The constructor takes the class record of a
// derived class when one is passed and falls back to the converter's own when cls is null.
#define VDSP_CONVERTER_TEXTS(Name, TypeName, Hint)                                    \
  VIMPLEMENT_CLASS(Name, VDSPPortConvert)                                             \
  Name::Name(::VFoundation::VClass* cls) : VDSPPortConvert(cls ? cls : GetClass()) {} \
  const char* Name::GetTypeName() const { return TypeName; }                          \
  const char* Name::GetHint() const { return Hint; }

VDSP_CONVERTER_TEXTS(VConvertFloat, "Decimal", "(decimal number)")
VDSP_CONVERTER_TEXTS(VConvertCube, "Decimal", "(decimal number)")
VDSP_CONVERTER_TEXTS(VConvertDoubleLog, "Decimal", "(decimal number)")
VDSP_CONVERTER_TEXTS(VConvertResistance, "Resistance", "")
VDSP_CONVERTER_TEXTS(VConvertResistanceLog, "Resistance Log", "")
VDSP_CONVERTER_TEXTS(VConvertInt, "Integer", "(integer)")
VDSP_CONVERTER_TEXTS(VConvertSwitch, "Switch", "(<=0.5f off,  >0.5f on)")
VDSP_CONVERTER_TEXTS(VConvertMidiKey, "MidiKey", "(69=A4 57=A3 70=A#4)")
VDSP_CONVERTER_TEXTS(VConvertAmp, "dB", "(0=-oodB 1=0dB 2=+18dB)")
VDSP_CONVERTER_TEXTS(VConvertDecibel, "Decibels", "(0=0 dB 30=+30 dB)")
VDSP_CONVERTER_TEXTS(VConvertFrequency, "Frequency", "(0=0 Hz 100=100 Hz)")
VDSP_CONVERTER_TEXTS(VConvertFrequencyLog, "Frequency", "(0=0 Hz 100=100 Hz)")
VDSP_CONVERTER_TEXTS(VConvertFrequencyPitch, "Frequency", "(0=0 Hz 100=100 Hz)")
VDSP_CONVERTER_TEXTS(VConvertFrequencyCube, "Frequency", "(0=0 Hz 100=100 Hz)")
VDSP_CONVERTER_TEXTS(VConvertTime, "Time", "(0.001=1ms 1=1sec)")
VDSP_CONVERTER_TEXTS(VConvertTimeLog, "Time", "(0.001=1ms 1=1sec)")
VDSP_CONVERTER_TEXTS(VConvertTimeCube, "Time", "(0.001=1ms 1=1sec)")
VDSP_CONVERTER_TEXTS(VConvertBPM, "Note", "(0=1 Note -1=1/2 Note)")
VDSP_CONVERTER_TEXTS(VConvertBPMCube, "Note", "(0=1 Note -1=1/2 Note)")
VDSP_CONVERTER_TEXTS(VConvertPercentage, "Percentage", "(0=0% 0.5f=50% 1=100%)")
VDSP_CONVERTER_TEXTS(VConvertMix, "Mix", "(0=100/0 0.5f=50/50 1=0/100)")
VDSP_CONVERTER_TEXTS(VConvertPan, "Pan", "(0=L 0.5f=C 1=R)")
VDSP_CONVERTER_TEXTS(VConvertAngle, "Angle", "(0=0 0.5f=180 1=360)")

#undef VDSP_CONVERTER_TEXTS

VConvertFrequencyLog* VConvertFrequencyLog::GetShared() {
  // The time-or-beat converters call this and the five functions below in their constructors, so
  // that later conversions on other threads only read the instance. They also check the result for
  // null and then show an empty text and read 0.
  return GetSharedConverterInstance<VConvertFrequencyLog>();
}
VConvertFrequencyCube* VConvertFrequencyCube::GetShared() {
  return GetSharedConverterInstance<VConvertFrequencyCube>();
}
VConvertTimeLog* VConvertTimeLog::GetShared() {
  return GetSharedConverterInstance<VConvertTimeLog>();
}
VConvertTimeCube* VConvertTimeCube::GetShared() {
  return GetSharedConverterInstance<VConvertTimeCube>();
}
VConvertBPM* VConvertBPM::GetShared() { return GetSharedConverterInstance<VConvertBPM>(); }
VConvertBPMCube* VConvertBPMCube::GetShared() {
  return GetSharedConverterInstance<VConvertBPMCube>();
}

// --- Plain numbers --------------------------------------------------------------------------

float VConvertFloat::TextToValue(const char* text, float) const {
  const std::string upper = CompactUpperText(text);
  double value;
  if (upper.find("DB") != std::string::npos) {
    // Decibels become a linear gain: -20 dB gives 10^(0.05 * -20) = 0.1. Minus infinity has no
    // number to evaluate, so it is mapped to gain 0 before pow is reached.
    value = IsMinusInfinity(upper)
                ? 0.0
                : std::pow(10.0, 0.05 * static_cast<double>(EvaluateValueText(text)));
  } else {
    value = EvaluateValueText(text);
  }
  // The inner FiniteValue must come before the clamp, because std::clamp hands NaN through
  // unchanged.
  return FiniteValue(std::clamp(FiniteValue(value), -1e8f, 1e8f));
}

void VConvertFloat::WriteValueText(float value, char* buffer, int32_t size, float) const {
  FormatPrefixed(value, buffer, size, false, 1e-8f);
}

float VConvertCube::TextToValue(const char* text, float) const {
  // The stored value is the cube root of the number shown: "8" is stored as 2 and shown again as 2
  // * 2 * 2 = 8. The sign survives, so "-8" is stored as -2.
  return FiniteValue(SignedCubeRoot(EvaluateValueText(text)));
}

void VConvertCube::WriteValueText(float value, char* buffer, int32_t size, float) const {
  const float v = FiniteValue(value);
  // The product is computed in float and can overflow for a large value, so it goes through
  // FiniteValue before it is formatted.
  FormatPrefixed(FiniteValue(static_cast<double>(v * v * v)), buffer, size, true, 1e-24f);
}

float VConvertDoubleLog::TextToValue(const char* text, float) const {
  // The stored value is the base-2 logarithm of the number shown: "8" is stored as 3 and shown as
  // 2^3. Zero and negative numbers have no logarithm and store kLogOfNothing.
  return FiniteValue(Log2OrNothing(EvaluateValueText(text)));
}

void VConvertDoubleLog::WriteValueText(float value, char* buffer, int32_t size, float) const {
  FormatPrefixed(FiniteValue(std::exp2(FiniteValue(value))), buffer, size, true, 1e-24f);
}

float VConvertResistance::TextToValue(const char* text, float) const {
  return EvaluateValueText(text);
}

void VConvertResistance::WriteValueText(float value, char* buffer, int32_t size, float) const {
  FormatPrefixed(value, buffer, size, true, 0.0f);
}

float VConvertResistanceLog::TextToValue(const char* text, float) const {
  // Equal steps of the value multiply the resistance: 1024 is stored as 10, and 11 is shown as
  // 2048.
  return FiniteValue(Log2OrNothing(EvaluateValueText(text)));
}

void VConvertResistanceLog::WriteValueText(float value, char* buffer, int32_t size, float) const {
  FormatPrefixed(FiniteValue(std::exp2(FiniteValue(value))), buffer, size, true, 0.0f);
}

VIMPLEMENT_CLASS(VConvertDoubleScaled, VDSPPortConvert)

VConvertDoubleScaled::VConvertDoubleScaled(VFoundation::VClass* cls)
    : VDSPPortConvert(cls ? cls : GetClass()) {}

void VConvertDoubleScaled::SetRange(float minimum, float maximum, const char* unit,
                                    int32_t digits) {
  // Sets how the stored position maps to the shown number: 0 is the minimum and 1 the maximum. The
  // width is kept in m_range for both directions, so the bounds must be changed through here and
  // not one by one. A null unit counts as an empty one.
  m_minimum = minimum;
  m_maximum = maximum;
  m_range = maximum - minimum;
  m_unit = unit ? unit : "";
  m_digits = digits;
}

const char* VConvertDoubleScaled::GetTypeName() const { return "Decimal"; }
const char* VConvertDoubleScaled::GetHint() const { return "(decimal number)"; }

float VConvertDoubleScaled::TextToValue(const char* text, float) const {
  // An empty range has no position for any text: the bottom of the range stands for all.
  if (m_range == 0.0f) return 0.0f;
  // With a range of 50 to 100, "75" gives (75 - 50) / 50 = 0.5. The result is not clamped, so a
  // number outside the range gives a position below 0 or above 1.
  return FiniteValue((EvaluateValueText(text) - m_minimum) / m_range);
}

void VConvertDoubleScaled::WriteValueText(float value, char* buffer, int32_t size, float) const {
  // The inverse of the reader, multiplied in double: position 0.5 in a range of 50 to 100 is 50 *
  // 0.5 + 50 = 75.
  const float shown = FiniteValue(static_cast<double>(m_range) * FiniteValue(value) + m_minimum);
  FormatPrefixed(shown, buffer, size, true, 1e-24f, m_digits, m_unit.CString());
}

// --- Integers, switches, keys ---------------------------------------------------------------

float VConvertInt::TextToValue(const char* text, float) const {
  return static_cast<float>(RoundAway(EvaluateValueText(text)));
}

void VConvertInt::WriteValueText(float value, char* buffer, int32_t size, float) const {
  const float v = FiniteValue(value);
  // Values this close to zero get a literal "0" and never reach the formatter.
  if (std::fabs(v) < 1e-8f) {
    CopyConvertText(buffer, size, "0");
    return;
  }
  char number[40];
  VFoundation::VFormatInteger(RoundAway(v), number, 5, true, false);
  CopyConvertText(buffer, size, number);
}

float VConvertSwitch::TextToValue(const char* text, float) const {
  const std::string upper = CompactUpperText(text);
  // Only the start of the compacted text is compared, so blanks and case do not matter. Text that
  // starts with neither word is evaluated, and its number is returned as it is, not snapped to 0
  // or 1.
  if (StartsWith(upper, "ON")) return 1.0f;
  if (StartsWith(upper, "OFF")) return 0.0f;
  return EvaluateValueText(text);
}

void VConvertSwitch::WriteValueText(float value, char* buffer, int32_t size, float) const {
  CopyConvertText(buffer, size, FiniteValue(value) < 0.5f ? "off" : "on");
}

float VConvertMidiKey::TextToValue(const char* text, float) const {
  // The shown note names read back as their keys, so that a stored text keeps its key.
  int32_t key = 0;
  if (ReadNoteName(text, key)) return static_cast<float>(key);
  return EvaluateValueText(text);
}

void VConvertMidiKey::WriteValueText(float value, char* buffer, int32_t size, float) const {
  char name[40];
  // The value is rounded to a whole key first and then limited, so the formatter receives an
  // integer within a million either way of zero.
  VFoundation::VFormatNoteName(std::clamp(RoundAway(FiniteValue(value)), -1000000, 1000000), name);
  CopyConvertText(buffer, size, name);
}

// --- Levels ---------------------------------------------------------------------------------

float VConvertAmp::TextToValue(const char* text, float) const {
  const std::string upper = CompactUpperText(text);
  if (IsMinusInfinity(upper)) return 0.0f;
  // The stored value is the cube root of the gain. "18" is a gain of 10^0.9, about 7.94, and is
  // stored as about 1.995. The gain is made finite before the root is taken, so an overflow in the
  // power does not carry on.
  const float gain =
      FiniteValue(std::pow(10.0, 0.05 * static_cast<double>(EvaluateValueText(text))));
  return FiniteValue(std::pow(static_cast<double>(gain), kOneThird));
}

void VConvertAmp::WriteValueText(float value, char* buffer, int32_t size, float) const {
  const float v = FiniteValue(value);
  // Cubing undoes the root: a stored 2 is a gain of 8, about 18.06 dB. The products are formed in
  // double and narrowed once at the end.
  const float a = FiniteValue(static_cast<double>(v) * v * v);
  char number[40];
  // The floats next to 1 are about 6e-8 below and 1.2e-7 above it, so in effect only a gain of
  // exactly 1 gets the literal "0".
  if (std::fabs(a - 1.0f) < 1e-8f) {
    std::strcpy(number, "0");
  } else {
    VFoundation::VFormatAmplitudeAsDecibels(a, number, 4, false);
  }
  WriteWithUnit(buffer, size, number, " dB");
}

float VConvertDecibel::TextToValue(const char* text, float) const {
  if (IsMinusInfinity(CompactUpperText(text))) return -144.0f;
  return EvaluateValueText(text);
}

void VConvertDecibel::WriteValueText(float value, char* buffer, int32_t size, float) const {
  char number[40];
  WriteF4(value, number);
  WriteWithUnit(buffer, size, number, " dB");
}

// --- Frequencies ----------------------------------------------------------------------------

float VConvertFrequency::TextToValue(const char* text, float) const {
  return FiniteValue(FrequencyOfText(text, false));
}

void VConvertFrequency::WriteValueText(float value, char* buffer, int32_t size, float) const {
  WriteHertz(FiniteValue(value), buffer, size);
}

float VConvertFrequencyLog::TextToValue(const char* text, float) const {
  const double x = FrequencyOfText(text, false);
  // One octave is one step of the value, and 0 stands for 2 Hz: "8" gives 3 - 1 = 2. Zero and
  // negative frequencies have no logarithm and give kLogOfNothing.
  return x > 0.0 ? FiniteValue(std::log2(x) - 1.0) : kLogOfNothing;
}

void VConvertFrequencyLog::WriteValueText(float value, char* buffer, int32_t size, float) const {
  // Adds back the 1 that the reader subtracts: a value of 2 gives 2^3 = 8 Hz.
  WriteHertz(std::exp2(static_cast<double>(FiniteValue(value)) + 1.0), buffer, size);
}

float VConvertFrequencyPitch::TextToValue(const char* text, float) const {
  // The factor 0.0025 is 1/400, so the logarithm is taken relative to 400 Hz. With the 1
  // subtracted below, 800 Hz is stored as 0 and 1600 Hz as 1.
  const double x = static_cast<float>(FrequencyOfText(text, false)) * 0.0025f;
  return x > 0.0 ? FiniteValue(std::log2(x) - 1.0) : kLogOfNothing;
}

void VConvertFrequencyPitch::WriteValueText(float value, char* buffer, int32_t size, float) const {
  // The 400 must stay the reciprocal of the reader's 0.0025: a value of 0 gives 400 * 2 = 800 Hz.
  WriteHertz(400.0 * std::exp2(static_cast<double>(FiniteValue(value)) + 1.0), buffer, size);
}

float VConvertFrequencyCube::TextToValue(const char* text, float) const {
  // The value grows with the period, not the frequency: it is the cube root of 0.1 / x, so 0.1 Hz
  // gives 1 and 100 Hz gives about 0.1. Zero is handled apart because it would be the divisor, and
  // the floor keeps the base of pow positive for negative input.
  const double x = FiniteValue(FrequencyOfText(text, true));
  // 0 Hz is the slowest rate there is: the largest value.
  const double c = x == 0.0 ? FLT_MAX : MaxOf(FiniteValue(0.1 / x), 1e-16);
  return FiniteValue(std::pow(c, kOneThird));
}

void VConvertFrequencyCube::WriteValueText(float value, char* buffer, int32_t size, float) const {
  const double v = FiniteValue(value);
  // 10 * v^3 is the period in seconds, and its reciprocal the frequency: 0.1 gives 0.01 s and so
  // 100 Hz. The floor keeps the divisor above zero when the value is 0 or negative.
  WriteHertz(1.0 / MaxOf(FiniteValue(10.0 * v * v * v), 1e-16), buffer, size);
}

// --- Times ----------------------------------------------------------------------------------

float VConvertTime::TextToValue(const char* text, float) const {
  // The value is the time itself in seconds. The floor turns zero and negative input into a tiny
  // positive time.
  return FiniteValue(MaxOf(EvaluateValueText(CompactText(text).c_str()), 1e-8));
}

void VConvertTime::WriteValueText(float value, char* buffer, int32_t size, float) const {
  WriteSecondsF4(FiniteValue(value), buffer, size);
}

float VConvertTimeLog::TextToValue(const char* text, float) const {
  // The floor comes before the logarithm, so zero and negative times give a large negative value
  // and not minus infinity or NaN. Half a second is stored as 0, 1 s as 1 and 2 s as 2.
  const double t = MaxOf(EvaluateValueText(CompactText(text).c_str()), 1e-8);
  return FiniteValue(std::log2(t) + 1.0);
}

void VConvertTimeLog::WriteValueText(float value, char* buffer, int32_t size, float) const {
  const float t = FiniteValue(std::exp2(static_cast<double>(FiniteValue(value)) - 1.0));
  char number[40];
  // The switch to seconds lies just under 1 s, so the number in milliseconds does not go above
  // 999: 0.9995 s is already shown in seconds.
  if (t > 0.999f) {
    VFoundation::VFormatDoubleFixed(t, number, 3, 2, false);
    WriteWithUnit(buffer, size, number, " s");
  } else {
    VFoundation::VFormatDoubleFixed(1000.0 * t, number, 3, 1, false);
    WriteWithUnit(buffer, size, number, " ms");
  }
}

float VConvertTimeCube::TextToValue(const char* text, float) const {
  const double s = EvaluateValueText(CompactText(text).c_str());
  // The value is the cube root of a tenth of the time: 10 s gives 1 and 0.01 s gives about 0.1.
  // The floor keeps the base positive, since a negative one would make pow return NaN.
  return FiniteValue(std::pow(MaxOf(FiniteValue(0.1 * s), 1e-16), kOneThird));
}

void VConvertTimeCube::WriteValueText(float value, char* buffer, int32_t size, float) const {
  const double v = FiniteValue(value);
  // Multiplying the cube by 10 undoes the reader's 0.1: a value of 0.1 gives 0.01 s, shown in
  // milliseconds.
  WriteSecondsF4(FiniteValue(MaxOf(FiniteValue(10.0 * v * v * v), 1e-16)), buffer, size);
}

// --- Note lengths ---------------------------------------------------------------------------

float VConvertBPM::TextToValue(const char* text, float) const {
  constexpr double kShortest = 0.00048828125;  // 1/2048 of a whole note, L = -9
  // The typed number is a fraction of a whole note, and the value is log2 of four times it: "1/4"
  // gives 0, "1/8" gives -1 and "1" gives 2.
  const double typed = EvaluateValueText(text);
  // The shortest length shown as a note ("1/2048") reads as a value just above the limit, so
  // that it does not turn into "0" (the text of values at or below the limit).
  if (typed >= kShortest) return FiniteValue(std::max(std::log2(4.0 * typed), -8.999999));
  // Shorter, zero and negative lengths come here and are lifted to the limit: 0 gives log2(4/2048)
  // = -9. The outer max catches a result that rounding in MaxOf leaves slightly under it.
  return FiniteValue(std::max(std::log2(4.0 * MaxOf(typed, kShortest)), -9.0));
}

void VConvertBPM::WriteValueText(float value, char* buffer, int32_t size, float) const {
  char number[48];
  // The -9 is the same limit that the reader applies, so the two must change together.
  FormatNoteDivision(number, 40, FiniteValue(value), -9.0f);
  WriteWithUnit(buffer, size, number, " note");
}

float VConvertBPMCube::TextToValue(const char* text, float) const {
  // The value is the cube root of a fifth of the typed length: "1/4" gives the root of 0.05, about
  // 0.368. The floor keeps the base positive for zero and negative input.
  const double c = MaxOf(FiniteValue(0.2 * EvaluateValueText(text)), 1e-16);
  return FiniteValue(std::pow(c, kOneThird));
}

void VConvertBPMCube::WriteValueText(float value, char* buffer, int32_t size, float) const {
  const double v = FiniteValue(value);
  const double length = MaxOf(FiniteValue(10.0 * v * v * v), 1e-16);
  char number[48];
  // Brings the length to the logarithmic scale of VConvertBPM so that both share one formatter.
  // For a quarter note v is about 0.368, length is 0.5 and log2(2 * 0.5) is 0, the value the other
  // converter stores for "1/4".
  FormatNoteDivision(number, 40, FiniteValue(std::log2(2.0 * length)), -9.0f);
  WriteWithUnit(buffer, size, number, " note");
}

// --- Fractions and positions ----------------------------------------------------------------

float VConvertPercentage::TextToValue(const char* text, float) const {
  return EvaluateValueText(text);
}

void VConvertPercentage::WriteValueText(float value, char* buffer, int32_t size, float) const {
  char number[40];
  VFoundation::VFormatInteger(RoundAway(100.0 * FiniteValue(value)), number, 6, true, false);
  WriteWithUnit(buffer, size, number, " %");
}

float VConvertMix::TextToValue(const char* text, float) const {
  // The typed number is the dry share in percent, while the value is the wet share: 70 gives (100
  // - 70) * 0.01 = 0.3.
  return FiniteValue((100.0 - EvaluateValueText(text)) * 0.01f);
}

void VConvertMix::WriteValueText(float value, char* buffer, int32_t size, float) const {
  const float c = std::clamp(FiniteValue(value), 0.0f, 1.0f);
  const int32_t n = RoundAway(100.0f * c);
  char dry[40];
  char wet[40];
  // The dry share is taken from the rounded wet share and not rounded by itself, so the two
  // numbers add up to 100: 0.3 shows as 70 and 30 with a colon between them.
  VFoundation::VFormatInteger(100 - n, dry, 3, true, false);
  VFoundation::VFormatInteger(n, wet, 3, true, false);
  std::string text(dry);
  text += ':';
  text += wet;
  CopyConvertText(buffer, size, text.c_str());
}

float VConvertPan::TextToValue(const char* text, float) const {
  // A std::string must not be built from a null pointer, so null is read as an empty text.
  const std::string typed = text ? text : "";
  // The letters are looked for anywhere in the text as typed, and the order decides when there are
  // several: C wins over L, and L over R.
  if (typed.find('C') != std::string::npos) return 0.5f;
  if (typed.find('L') != std::string::npos) return 0.0f;
  if (typed.find('R') != std::string::npos) return 1.0f;
  // Positions run from -100 at the left to 100 at the right: -50 gives -0.25 + 0.5 = 0.25.
  return FiniteValue(EvaluateValueText(text) * 0.005f + 0.5f);
}

void VConvertPan::WriteValueText(float value, char* buffer, int32_t size, float) const {
  const float c = std::clamp(FiniteValue(value), 0.0f, 1.0f);
  // After the clamp p lies between -100 and 100, with the ends and the middle shown as letters.
  // Rounding comes first, so 0.499 gives -0.2, rounds to 0 and shows "C".
  const int32_t p = RoundAway((c - 0.5f) * 200.0f);
  if (p >= 100) {
    CopyConvertText(buffer, size, "R");
  } else if (p <= -100) {
    CopyConvertText(buffer, size, "L");
  } else if (p == 0) {
    CopyConvertText(buffer, size, "C");
  } else {
    char number[40];
    VFoundation::VFormatInteger(p, number, 3, true, true);
    CopyConvertText(buffer, size, number);
  }
}

float VConvertAngle::TextToValue(const char* text, float) const {
  // The factor is 1/360, so the value counts full turns: 180 gives 0.5.
  return FiniteValue(EvaluateValueText(text) * 0.0027777778f);
}

void VConvertAngle::WriteValueText(float value, char* buffer, int32_t size, float) const {
  char number[40];
  // Whole degrees are shown and turns are not wrapped: 0.5 shows as 180 and 1.5 as 540.
  VFoundation::VFormatInteger(RoundAway(360.0 * FiniteValue(value)), number, 6, true, false);
  WriteWithUnit(buffer, size, number, " deg");
}

}  // namespace VDSP
