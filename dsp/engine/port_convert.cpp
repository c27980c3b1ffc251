/*
 * Turns numbers into short texts with unit prefixes and reads such texts back, independent of the
 * locale. Reading goes from EvaluateValueText, which applies operators, to ParseScaledNumber,
 * which finds the prefix or exponent, and on to SkipNumber and ReadDecimal for the digits. Writing
 * goes from FormatPrefixed through ChooseUnitPrefix and FormatNumber. ValueToText builds on a
 * converter's own WriteValueText and TextToValue and checks one against the other. The helpers
 * keep no state between calls; positions in a text are indexes from its start.
 */
#include "dsp/engine/port_convert.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/core/math.h"

namespace VDSP {

VIMPLEMENT_CLASS_NOCREATE(VDSPPortConvert, ::VFoundation::VObject)

VDSPPortConvert::VDSPPortConvert(VFoundation::VClass* cls)
    : VFoundation::VObject(cls ? cls : GetClass()) {
  precision = 6;
}

// Formats the value, reads that text back and, if the reading differs slightly, formats the
// reading instead, so the text shown fits the value it will be read as. For a value of 2 the
// allowed difference is 0.01 * (2 + 1) = 0.03.
void VDSPPortConvert::ValueToText(float value, char* buffer, int32_t size, float aux) const {
  if (buffer == nullptr || size <= 0) return;
  constexpr int32_t kTextSize = 96;
  char first[kTextSize];
  // Written to a local buffer first, so the reading back sees the text before it is cut to the
  // caller's size.
  WriteValueText(value, first, kTextSize, aux);
  const float shown = FiniteValue(value);
  const float again = TextToValue(first, aux);
  // Only a text that stands for (almost) the same value replaces the first one; texts of
  // values beyond what a converter can show ("+large st") stay as they are.
  if (again != shown && std::fabs(again - shown) <= 0.01f * (std::fabs(shown) + 1.0f)) {
    char second[kTextSize];
    WriteValueText(again, second, kTextSize, aux);
    if (std::strcmp(first, second) != 0) {
      CopyConvertText(buffer, size, second);
      return;
    }
  }
  CopyConvertText(buffer, size, first);
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int32_t TextLength(const char* text) {
  const size_t n = std::strlen(text);
  // The cap leaves room to add one or two to an index without overflowing int32_t.
  return n > static_cast<size_t>(INT32_MAX - 2) ? INT32_MAX - 2 : static_cast<int32_t>(n);
}

// Reads a decimal number as the C library's conversion does for plain decimal texts: leading
// white space, a sign, digits with an optional point and fraction, an optional exponent; 0
// when there are no digits. Reads no further than `limit` characters. Unlike the C library it
// ignores the locale and never reads hexadecimal numbers, "inf" or "nan".
double ReadDecimal(const char* text, int32_t limit) {
  int32_t i = 0;
  while (i < limit && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < limit && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // std::from_chars accepts no leading plus, so the span starts after the sign and the sign is
  // applied at the end.
  const int32_t start = i;
  int32_t digits = 0;
  // Needed only when the number is out of range, to tell too large from too small.
  int32_t leadingDigits = 0;  // significant digits before the point
  bool significant = false;
  while (i < limit && IsDigit(text[i])) {
    if (text[i] != '0') significant = true;
    if (significant) ++leadingDigits;
    ++i;
    ++digits;
  }
  if (i < limit && text[i] == '.') {
    ++i;
    while (i < limit && IsDigit(text[i])) {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return 0.0;
  int64_t exponent = 0;
  if (i < limit && (text[i] == 'e' || text[i] == 'E')) {
    // A separate index, so that an "e" without digits is left out of the number: "3e+" reads as 3.
    int32_t j = i + 1;
    bool expNegative = false;
    if (j < limit && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
    if (j < limit && IsDigit(text[j])) {
      while (j < limit && IsDigit(text[j])) {
        // Stops growing after six digits, which prevents overflow yet is ample to tell a huge
        // exponent from a tiny one. The exact exponent is read by std::from_chars.
        if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
        ++j;
      }
      if (expNegative) exponent = -exponent;
      i = j;
    }
  }
  double value = 0.0;
  const auto result = std::from_chars(text + start, text + i, value, std::chars_format::general);
  // std::from_chars reports overflow and underflow alike and leaves `value` untouched. "1e400"
  // gives 1 + 400 > 0 and so infinity; "1e-400" gives 1 - 400 and so 0.
  if (result.ec == std::errc::result_out_of_range) {
    value = (leadingDigits + exponent > 0) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

// For terminated texts: the terminator matches none of the accepted characters, so the scan ends
// there.
double ReadDecimal(const char* text) { return ReadDecimal(text, INT32_MAX); }

// The multiplier of a unit prefix letter, 0 when the character is none.
float PrefixMultiplier(char c) {
  // Case matters: 'M' is a million and 'm' a thousandth; only kilo takes both. 'E' is missing
  // because ParseScaledNumber must first rule out an exponent.
  switch (c) {
    case '%':
      return 0.01f;
    case 'K':
    case 'k':
      return 1e3f;
    case 'M':
      return 1e6f;
    case 'G':
      return 1e9f;
    case 'T':
      return 1e12f;
    case 'P':
      return 1e15f;
    case 'Z':
      return 1e21f;
    case 'Y':
      return 1e24f;
    case 'm':
      return 1e-3f;
    case 'u':
      return 1e-6f;
    case 'n':
      return 1e-9f;
    case 'p':
      return 1e-12f;
    case 'f':
      return 1e-15f;
    case 'a':
      return 1e-18f;
    case 'z':
      return 1e-21f;
    case 'y':
      return 1e-24f;
    default:
      return 0.0f;
  }
}

}  // namespace

// Accepts "-.5" but not a lone sign or point, nor a blank between sign and digits.
bool IsNumberStart(const char* text) {
  if (text == nullptr) return false;
  int32_t i = 0;
  while (IsBlank(text[i])) ++i;
  if (text[i] == '+' || text[i] == '-') ++i;
  if (text[i] == '.') ++i;
  return IsDigit(text[i]);
}

// Returns the index after the number and the blanks behind it, so a prefix may stand apart: in
// "12.5 k" it returns 5, the index of the "k". An exponent is not skipped. Without a number it
// still passes blanks, a sign and a point.
int32_t SkipNumber(int32_t pos, const char* text) {
  if (text == nullptr) return 0;
  const int32_t length = TextLength(text);
  int32_t i = std::clamp(pos, 0, length);
  while (IsBlank(text[i])) ++i;
  if (text[i] == '+' || text[i] == '-') ++i;
  if (text[i] == '.') {
    ++i;
    while (IsDigit(text[i])) ++i;
  } else {
    while (IsDigit(text[i])) ++i;
    if (text[i] == '.') {
      ++i;
      while (IsDigit(text[i])) ++i;
    }
  }
  while (IsBlank(text[i])) ++i;
  return i;
}

// The result is the index of the sign, point or first digit, not of the blanks before it: "abc -3"
// gives 4. Answers -1 when there is no number.
int32_t FindNumberFrom(int32_t pos, const char* text) {
  if (text == nullptr || pos < 0) return -1;
  const int32_t length = TextLength(text);
  if (pos >= length) return -1;
  for (int32_t p = pos; p < length; ++p) {
    if (IsNumberStart(text + p)) {
      while (IsBlank(text[p])) ++p;
      return p;
    }
  }
  return -1;
}

// `*end` receives the index of the first character not used. "2.5k" gives 2500 with end 4; "440
// Hz" gives 440 with end at the "H"; "10 ms" gives 0.01 with end at the "s".
double ParseScaledNumber(int32_t pos, int32_t* end, const char* text) {
  int32_t ignored = 0;
  if (end == nullptr) end = &ignored;
  if (text == nullptr) {
    *end = 0;
    return 0.0;
  }
  pos = std::clamp(pos, 0, TextLength(text));
  const int32_t e = SkipNumber(pos, text);
  const char c = text[e];
  *end = e;
  // Returning here also keeps the next line from reading past the terminator.
  if (c == '\0') return ReadDecimal(text + pos);
  const char next = text[e + 1];
  const bool millisecond = (c == 'm' || c == 'M') && (next == 's' || next == 'S');
  // A unit word stays for the caller ("440 Hz", "6 dB", "10 sec"); only "ms" is read as a
  // prefix and its unit.
  if (IsLetter(next) && !millisecond) return ReadDecimal(text + pos);
  if (const float multiplier = PrefixMultiplier(c); multiplier != 0.0f) {
    *end = e + 1;
    return ReadDecimal(text + pos) * static_cast<double>(multiplier);
  }
  if ((c == 'e' || c == 'E') && IsNumberStart(text + e + 1)) {
    *end = SkipNumber(e + 1, text);
    // The limit stops before the "e"; otherwise ReadDecimal would apply the exponent itself and
    // "2e3" would be scaled twice. Raising 10 to a power allows fractional exponents too: "1e0.5"
    // gives about 3.16.
    const double mantissa = ReadDecimal(text + pos, e - pos);
    const float exponent = static_cast<float>(ReadDecimal(text + e + 1, *end - e - 1));
    return mantissa * static_cast<double>(std::pow(10.0f, exponent));
  }
  // A capital E that starts no exponent and no word is the exa prefix, the one prefix letter
  // that the exponent would otherwise hide; a small e alone leaves the number unchanged.
  if (c == 'E' && !IsLetter(next)) {
    *end = e + 1;
    return ReadDecimal(text + pos) * 1e18;
  }
  return ReadDecimal(text + pos);
}

// Works strictly from left to right without precedence: "2+3*4" is 5, then 20. Operands may carry
// prefixes, so "1k+500" is 1500. The first character that is no operator ends the reading, and
// what was computed so far is the result.
float EvaluateValueText(const char* text) {
  if (text == nullptr) return 0.0f;
  int32_t i = 0;
  float v = FiniteValue(ParseScaledNumber(0, &i, text));
  for (;;) {
    while (IsBlank(text[i])) ++i;
    const char c = text[i];
    const bool isOperator = c == '+' || c == '-' || c == '*' || c == '/' || c == '^' || c == 't' ||
                            (c == 'd' && text[i + 1] != 'B' && text[i + 1] != 'b');
    // At index 0 nothing has been read, so there is no left operand: "*5" gives 0.
    if (!isOperator || i == 0) return v;
    int32_t next = i;
    // Parsing starts behind the operator, so `next` moves forward each round and the loop ends. A
    // missing operand counts as 0.
    const float x = FiniteValue(ParseScaledNumber(i + 1, &next, text));
    switch (c) {
      case '+':
        v = v + x;
        break;
      case '-':
        v = v - x;
        break;
      case '*':
        v = v * x;
        break;
      case '/':
        // For a float only zero fails this test; the division is then skipped and "8/0" stays 8.
        if (std::fabs(static_cast<double>(x)) > 1e-99) v = v / x;
        break;
      case '^':
        v = FiniteValue(std::pow(static_cast<double>(v), static_cast<double>(x)));
        break;
      case 'd':
        // "deg" and the like: the letters belong to a word, not to a dotted note.
        if (text[i + 1] != 'e' && text[i + 1] != 'E') v = v * 1.5f;
        // The letters take no operand, so the number parsed above is dropped and reading resumes
        // right behind the letter. "1/4d" is 0.25 * 1.5 = 0.375.
        next = i + 1;
        break;
      default:  // 't'
        v = v * 0.6666667f;
        next = i + 1;
        break;
    }
    v = FiniteValue(v);
    i = next;
  }
}

// Scales `value` in place and sets `letter`, 0 meaning no prefix: 1500 has exponent 3 and becomes
// 1.5 with 'k'.
void ChooseUnitPrefix(float& value, char& letter) {
  value = FiniteValue(value);
  // The small addend keeps the logarithm finite for zero. Truncation goes towards zero, so 0.0005
  // (about -3.3) counts as -3 and becomes 0.5 with 'm'.
  const double e = std::trunc(std::log10(std::fabs(static_cast<double>(value)) + 1e-10));
  struct Step {
    double atLeast;
    char letter;
    float scale;
  };
  static const Step kSteps[] = {
      {23, 'Y', 1e-24f}, {20, 'Z', 1e-21f}, {17, 'E', 1e-18f}, {14, 'P', 1e-15f},
      {12, 'T', 1e-12f}, {9, 'G', 1e-9f},   {6, 'M', 1e-6f},   {3, 'k', 1e-3f},
      {-2, 0, 1.0f},     {-3, 'm', 1e3f},   {-6, 'u', 1e6f},   {-9, 'n', 1e9f},
      {-12, 'p', 1e12f}, {-15, 'f', 1e15f}, {-18, 'a', 1e18f}, {-21, 'z', 1e21f},
  };
  // The first match wins, so the table must stay in descending order.
  for (const Step& step : kSteps) {
    if (e >= step.atLeast) {
      letter = step.letter;
      value = value * step.scale;
      return;
    }
  }
  letter = 'y';
  value = value * 1e24f;
}

namespace {

// What CompactText leaves out.
bool IsCompactedOut(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// ASCII letters only, whatever the locale.
char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string UpperText(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = UpperLetter(c);
  return out;
}

std::string CompactText(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p; ++p) {
    if (!IsCompactedOut(*p)) out += *p;
  }
  return out;
}

std::string CompactUpperText(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p; ++p) {
    if (!IsCompactedOut(*p)) out += UpperLetter(*p);
  }
  return out;
}

// Gives the same answer as comparing with CompactUpperText(text) but builds no string.
// `compactUpper` must already be in that form. A null text matches only an empty one.
bool IsCompactUpperText(const char* text, const std::string& compactUpper) {
  size_t at = 0;
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    if (IsCompactedOut(*p)) continue;
    if (at == compactUpper.size() || compactUpper[at] != UpperLetter(*p)) return false;
    ++at;
  }
  return at == compactUpper.size();
}

// Reads names such as "A4": 12 * (4 + 1) + 9 = 69. "C-1" is 0, and "B#3" equals "C4" at 60. Flats
// are not accepted, the key is not limited to any range, and `key` is left alone on failure.
bool ReadNoteName(const char* text, int32_t& key) {
  static const int32_t kSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (text == nullptr) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  char letter = *p;
  if (letter >= 'a' && letter <= 'g') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'G') return false;
  int32_t semitone = kSemitones[letter - 'A'];
  ++p;
  if (*p == '#') {
    ++semitone;
    ++p;
  }
  const bool negative = *p == '-';
  if (negative) ++p;
  if (*p < '0' || *p > '9') return false;
  int32_t octave = 0;
  while (*p >= '0' && *p <= '9') {
    // Checked before the multiplication, so neither the octave nor the key computed from it can
    // overflow.
    if (octave > 100000) return false;
    octave = octave * 10 + (*p++ - '0');
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0') return false;
  key = 12 * ((negative ? -octave : octave) + 1) + semitone;
  return true;
}

// Replaces a text whose digits are all zero, such as "-0.00", by a plain zero. A text without
// digits stays as it is. The buffer needs room for "+0" and its terminator.
void FormatNumber(double value, char* buffer, int32_t width, bool showPlus) {
  VFoundation::VFormatDouble(value, buffer, width, showPlus);
  bool digits = false;
  for (const char* p = buffer; *p; ++p) {
    if (*p >= '1' && *p <= '9') return;
    digits = digits || *p == '0';
  }
  if (digits) std::strcpy(buffer, showPlus ? "+0" : "0");
}

void FormatPrefixed(float value, char* buffer, int32_t size, bool spaceAlways, float zeroBelow,
                    int32_t digits, const char* unit) {
  float scaled = FiniteValue(value);
  char letter = 0;
  ChooseUnitPrefix(scaled, letter);
  // Without a letter only two decimals show: values below 0.01 are shown in thousandths so
  // that their digits are not lost ("3.00 m", not "0.00").
  if (letter == 0 && std::fabs(scaled) < 0.01f && scaled != 0.0f) {
    letter = 'm';
    scaled *= 1e3f;
  }
  char number[40];
  // The limit applies to the scaled number: 0.0005 arrives as 0.5 with 'm', so a limit of 0.1 does
  // not turn it into 0.
  if (std::fabs(scaled) < zeroBelow) {
    std::strcpy(number, "0");
    letter = 0;
  } else {
    FormatNumber(scaled, number, std::clamp(digits, 1, 16), false);
  }
  char text[80];
  size_t n = std::strlen(number);
  std::memcpy(text, number, n);
  // One space separates number and prefix, and the unit follows the prefix directly, as in "k"
  // plus "Hz". With neither prefix nor spaceAlways the unit touches the number.
  if (letter != 0 || spaceAlways) text[n++] = ' ';
  if (letter != 0) text[n++] = letter;
  text[n] = '\0';
  // A unit too long for the rest of `text` is cut, leaving one place for the terminator.
  const size_t unitLength = unit ? std::min<size_t>(std::strlen(unit), sizeof text - n - 1) : 0;
  if (unitLength > 0) std::memcpy(text + n, unit, unitLength);
  text[n + unitLength] = '\0';
  CopyConvertText(buffer, size, text);
}

}  // namespace VDSP
