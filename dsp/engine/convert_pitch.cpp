/*
 * Converts pitches and intervals between stored octaves and the text shown or typed for them. The
 * absolute pitch goes through note names, while the two interval converters multiply by 12 on the
 * way out and divide by 12 on the way in, sharing one reader of semitones. Reader and writer use
 * inverse formulas, so a change to one needs the matching change to the other.
 */
#include "dsp/engine/convert_pitch.h"

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/text/number_text.h"

namespace VDSP {

namespace {

// Semitones typed as a number: blanks removed, upper case, evaluated, in octaves.
double TypedOctaves(const char* text) {
  return static_cast<double>(EvaluateValueText(CompactUpperText(text).c_str()) * (1.0f / 12.0f));
}

}  // namespace

#define VDSP_PITCH_TEXTS(Name, TypeName, Hint)                                        \
  VIMPLEMENT_CLASS(Name, VDSPPortConvert)                                             \
  Name::Name(::VFoundation::VClass* cls) : VDSPPortConvert(cls ? cls : GetClass()) {} \
  const char* Name::GetTypeName() const { return TypeName; }                          \
  const char* Name::GetHint() const { return Hint; }

VDSP_PITCH_TEXTS(VConvertPitch, "Pitch", "(0=A4 -1=A3 +1/12=A#4)")
VDSP_PITCH_TEXTS(VConvertPitchRelative, "Relative Pitch", "1=+12 st -1/12=-1st)")
VDSP_PITCH_TEXTS(VConvertPitchCube, "Relative Pitch", "1=+12 st -1/12=-1st)")

#undef VDSP_PITCH_TEXTS

float VConvertPitch::TextToValue(const char* text, float) const {
  // The shown note names read back as their pitches, so that a stored text keeps its note.
  int32_t key = 0;
  // Key 69 is the zero point: key 57 gives -12 / 12 = -1 and key 70 gives 1/12. A text that is no
  // note name is evaluated directly as octaves.
  if (ReadNoteName(text, key)) return static_cast<float>((key - 69) / 12.0);
  return EvaluateValueText(text);
}

void VConvertPitch::WriteValueText(float value, char* buffer, int32_t size, float) const {
  char name[40];
  VFoundation::VFormatPitchAsNoteName(FiniteValue(value), name);
  CopyConvertText(buffer, size, name);
}

float VConvertPitchRelative::TextToValue(const char* text, float) const {
  return FiniteValue(TypedOctaves(text));
}

void VConvertPitchRelative::WriteValueText(float value, char* buffer, int32_t size, float) const {
  const double semitones = 12.0 * static_cast<double>(FiniteValue(value));
  char number[40];
  if (std::fabs(semitones) >= 999.5) {
    // Beyond three integer digits the number does not fit its field.
    std::strcpy(number, semitones < 0.0 ? "-large" : "+large");
  } else {
    FormatNumber(semitones, number, 4, true);
    // An interval that formats to a bare "+0" gets two decimals, so it shows as "+0.00 st".
    if (std::strcmp(number, "+0") == 0) std::strcpy(number, "+0.00");
  }
  std::string text(number);
  text += " st";
  CopyConvertText(buffer, size, text.c_str());
}

float VConvertPitchCube::TextToValue(const char* text, float) const {
  const double x = TypedOctaves(text);
  // pow has no real result for a negative base with a fractional exponent, so the root is taken of
  // the magnitude and the sign put back: "-1.5" is -0.125 octaves and gives -0.5.
  const double r = std::pow(std::fabs(x), static_cast<double>(0.33333334f));
  return FiniteValue(x < 0.0 ? -r : r);
}

void VConvertPitchCube::WriteValueText(float value, char* buffer, int32_t size, float) const {
  const double v = FiniteValue(value);
  char number[40];
  FormatNumber(FiniteValue(v * v * v * 12.0), number, 5, true);
  std::string text(number);
  text += " st";
  CopyConvertText(buffer, size, text.c_str());
}

}  // namespace VDSP
