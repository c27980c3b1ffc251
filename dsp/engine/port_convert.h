// The base of every value converter of a control input, and the text routines all converters
// share: finding and reading numbers with unit prefixes, evaluating typed values with
// arithmetic and note-length operators, and choosing a unit prefix for display.
//
// A converter turns an input's internal value into the text a user sees (ValueToText) and a
// typed or stored text back into the internal value (TextToValue). Converters are shared,
// stateless and reference counted: one instance serves every control input that uses it, and
// both directions may run on any thread at once.
#pragma once

#include <cstdint>
#include <string>

#include "dsp/core/math.h"
#include "dsp/core/note_division.h"
#include "foundation/core/object.h"
#include "foundation/text/number_text.h"

namespace VDSP {

class VDSPPortConvert : public VFoundation::VConvertDoubleToText,
                        public VFoundation::VConvertTextToDouble,
                        public VFoundation::VObject {
  VDECLARE_CLASS(VDSPPortConvert)
  // A null class means this class's own record; derived classes pass their own.
  explicit VDSPPortConvert(VFoundation::VClass* cls = nullptr);
  ~VDSPPortConvert() override = default;

  // The kind of quantity ("Decimal", "Frequency").
  virtual const char* GetTypeName() const = 0;
  // A short description of the values ("(decimal number)").
  virtual const char* GetHint() const = 0;
  // The internal value of a typed or stored text. Never fails: a text without a number reads
  // as 0 or as the converter's special value. The result is always finite. `aux` is the
  // value of the input's value source; only the time-or-beat converters read it.
  virtual float TextToValue(const char* text, float aux) const = 0;
  // Writes the text of an internal value: at most size - 1 characters and a terminator
  // (nothing when size is below 1). The text is the converter's WriteValueText, settled so
  // that it reads back to a value that shows the same text: where rounding carries into one
  // more digit ("10.00 u" for 9.99999e-6) or across a unit ("1000 Hz" for 999.99), the text of
  // the value read back from it ("10.0 u", "1.00 kHz") is shown.
  virtual void ValueToText(float value, char* buffer, int32_t size, float aux) const;
  // The number of named items; 0 for every converter that is not a list.
  virtual int32_t GetItemCount() const { return 0; }

 protected:
  // Writes the plain text of an internal value, bounded as ValueToText's.
  virtual void WriteValueText(float value, char* buffer, int32_t size, float aux) const = 0;
};

// --- Text routines -------------------------------------------------------------------------
// "Blank" below means a space or a tab.

// True when the text, after blanks, one sign and one point, continues with a digit.
bool IsNumberStart(const char* text);
// The index after the number that starts at pos: blanks, one sign, digits with an optional
// point and fraction (no exponent), then blanks.
int32_t SkipNumber(int32_t pos, const char* text);
// The index of the first number at or after pos (its sign, point or first digit), or -1.
int32_t FindNumberFrom(int32_t pos, const char* text);
inline int32_t FindNumber(const char* text) { return FindNumberFrom(0, text); }
// Reads one number at pos with an optional unit prefix letter ("k", "m", "u", "%" ...) or an
// exponent ("5e3"); unit words ("Hz", "dB", "sec") are left for the caller. *end receives the
// index where reading stopped. The number itself is read without regard to the locale.
double ParseScaledNumber(int32_t pos, int32_t* end, const char* text);
// Evaluates a typed value strictly from left to right: numbers as ParseScaledNumber reads
// them, joined by + - * / ^, and the note-length operators d (dotted, x 1.5) and t (triplet,
// x 2/3). Division by (almost) 0 leaves the value unchanged. The result is always finite.
float EvaluateValueText(const char* text);
// Picks a unit prefix letter for showing value and scales value to it: 1234 becomes 1.234
// with 'k', 0.0005 becomes 0.5 with 'm'; magnitudes from 0.001 to under 1000 get the letter 0.
void ChooseUnitPrefix(float& value, char& letter);

// --- Helpers for converter implementations -------------------------------------------------

// The text in upper case (ASCII letters only, whatever the locale).
std::string UpperText(const char* text);
// The text without spaces, tabs and line feeds, in upper case.
std::string CompactUpperText(const char* text);
// Whether CompactUpperText(text) is `compactUpper`, found without making the copy (an item
// list compares every item's name with a text it reads).
bool IsCompactUpperText(const char* text, const std::string& compactUpper);
// The text without spaces, tabs and line feeds, letter case kept.
std::string CompactText(const char* text);
// Reads a note name such as " C4", "A#4" or "g#-1" (blanks around it allowed) as a MIDI key,
// the inverse of the foundation's note-name text for keys from 12 on. False for any other text.
bool ReadNoteName(const char* text, int32_t& key);
// VFoundation::VFormatDouble, except that a number whose shown digits are all 0 ("0.00",
// "-0.000") is written as 0 is ("0", "+0"), so that it reads back to the text it shows.
void FormatNumber(double value, char* buffer, int32_t width, bool showPlus);
// Writes the prefixed display of value into buffer (size bytes): the value scaled by
// ChooseUnitPrefix, VFormatDouble at `digits` characters, then a space and the prefix letter
// (the space also without a letter when spaceAlways), then unit. When the scaled value is
// below zeroBelow in magnitude the number is "0" and no letter is written.
void FormatPrefixed(float value, char* buffer, int32_t size, bool spaceAlways, float zeroBelow,
                    int32_t digits = 4, const char* unit = "");

}  // namespace VDSP
