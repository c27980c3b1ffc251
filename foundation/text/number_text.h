// Fixed-width number formatting for displayed values, and reading typed numbers back.
//
// The formatting routines write into the caller's buffer, never allocate and keep no state.
// Buffers: VFormatDouble, VFormatDoubleFixed and VFormatInteger write at most width + 2
// characters and the terminator; VFormatNoteName at most 6 characters and the terminator;
// VFormatAmplitudeAsDecibels needs 32 characters.
#pragma once

#include <cstdint>

namespace VFoundation {

// Interfaces through which an object offers value-to-text and text-to-value conversion.
template <typename T>
class VConvertToTextTmpl {
 public:
  virtual ~VConvertToTextTmpl() = default;
  // Writes the value's text into buffer; size is the buffer's size in bytes, terminator included.
  virtual void ToText(T value, char* buffer, int32_t size) = 0;
};

template <typename T>
class VConvertFromTextTmpl {
 public:
  virtual ~VConvertFromTextTmpl() = default;
  virtual T FromText(const char* text) = 0;
};

// Shows a double with VFormatDouble: the width is the buffer size when it is below 6,
// else the precision (6 unless changed).
class VConvertDoubleToText : public VConvertToTextTmpl<double> {
 public:
  void ToText(double value, char* buffer, int32_t size) override;
  int32_t precision = 6;
};

class VConvertFloatToText : public VConvertToTextTmpl<float> {
 public:
  void ToText(float value, char* buffer, int32_t size) override;
  int32_t precision = 6;
};

class VConvertTextToDouble : public VConvertFromTextTmpl<double> {
 public:
  double FromText(const char* text) override;
};

class VConvertTextToFloat : public VConvertFromTextTmpl<float> {
 public:
  float FromText(const char* text) override;
};

// Writes value with width significant characters, never with an exponent: as many decimals
// as fit, halves rounded up; "large" ("-large", "+large") cut to width when the integer part
// does not fit. Magnitudes below 1e-10 are "0" ("+0" with showPlus). Widths above 16 count
// as 16.
void VFormatDouble(double value, char* buffer, int32_t width, bool showPlus);

// Writes value with its integer digits and decimals decimals (-1: as many as fit in width).
void VFormatDoubleFixed(double value, char* buffer, int32_t width, int32_t decimals, bool showPlus);

// Writes an integer; with showPlus a '+' before positive numbers, right-aligned in
// width - 1 characters when pad is set. Widths of 0 or less count as 6, above 16 as 16.
void VFormatInteger(int32_t value, char* buffer, int32_t width, bool pad, bool showPlus);

// Writes the note name of a MIDI key: two characters (" C", "C#", ...) and the octave;
// key 60 is " C4", key 69 " A4".
void VFormatNoteName(int32_t key, char* buffer);

// Writes the name of the key nearest to a pitch given in octaves relative to A4.
void VFormatPitchAsNoteName(double pitch, char* buffer);

// Writes 20 log10(amplitude) as VFormatDouble does; "-oo" for amplitudes of 1e-20 or less.
void VFormatAmplitudeAsDecibels(double amplitude, char* buffer, int32_t width, bool showPlus);

// Writes octaves as semitones (12 per octave), always with a sign.
void VFormatOctavesAsSemitones(double octaves, char* buffer, int32_t width);

// Reads a decimal number as VParseDecimal does, whatever the locale (0 without one; never
// "nan", "inf" or hexadecimal, never a value that is not finite); a '/' makes the text a
// fraction: the number before it divided by the number after it (not by 0).
double VParseDouble(const char* text);

}  // namespace VFoundation
