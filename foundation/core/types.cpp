#include "foundation/core/types.h"

#include <locale.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VFoundation {

namespace {

// The "C" locale, made once; null when the C library cannot make it.
locale_t CLocale() {
  static const locale_t kLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return kLocale;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

VScopedCLocale::VScopedCLocale() : m_previous(nullptr) {
  const locale_t c = CLocale();
  if (c != static_cast<locale_t>(nullptr)) m_previous = uselocale(c);
}

VScopedCLocale::~VScopedCLocale() {
  if (m_previous != nullptr) uselocale(static_cast<locale_t>(m_previous));
}

int VPrintDecimal(char* buffer, size_t size, double value, char style, int precision) {
  if (buffer == nullptr || size == 0) return -1;
  if (style != 'g' && style != 'f') {
    buffer[0] = '\0';
    return -1;
  }
  // "%f" of the largest double has 309 integer digits; the precision is held to what a
  // double can show.
  if (precision < 0) precision = 6;
  if (precision > 40) precision = 40;
  char text[400];
  const auto format = style == 'g' ? std::chars_format::general : std::chars_format::fixed;
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, value, format, precision);
  if (result.ec != std::errc()) {
    buffer[0] = '\0';
    return -1;
  }
  const size_t length = static_cast<size_t>(result.ptr - text);
  const size_t copied = length < size ? length : size - 1;
  std::memcpy(buffer, text, copied);
  buffer[copied] = '\0';
  return static_cast<int>(copied);
}

double VParseDecimal(const char* text, const char** end) {
  if (end != nullptr) *end = text;
  if (text == nullptr) return 0.0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // A decimal number begins with a digit, or a point and a digit; this keeps out the
  // words and the hexadecimal form that the C library would also take.
  if (!IsDigit(p[0]) && !(p[0] == '.' && IsDigit(p[1]))) return 0.0;

  // The number's extent, and the power of ten of its first significant digit (to tell an
  // overflow from an underflow).
  const char* q = p;
  int64_t magnitude = 0;
  bool significant = false;
  int64_t integerDigits = 0;
  for (; IsDigit(*q); ++q) {
    if (*q != '0') significant = true;
    if (significant) ++integerDigits;
  }
  magnitude = integerDigits - 1;
  if (*q == '.') {
    ++q;
    int64_t zeros = 0;
    for (; IsDigit(*q); ++q) {
      if (!significant && *q == '0') ++zeros;
      if (!significant && *q != '0') {
        significant = true;
        magnitude = -zeros - 1;
      }
    }
  }
  if (*q == 'e' || *q == 'E') {
    const char* e = q + 1;
    bool negativeExponent = false;
    if (*e == '+' || *e == '-') {
      negativeExponent = *e == '-';
      ++e;
    }
    if (IsDigit(*e)) {
      int64_t exponent = 0;
      for (; IsDigit(*e); ++e) {
        if (exponent < 100000000) exponent = exponent * 10 + (*e - '0');
      }
      magnitude += negativeExponent ? -exponent : exponent;
      q = e;
    }
  }
  if (end != nullptr) *end = q;

  double value = 0.0;
  const std::from_chars_result result = std::from_chars(p, q, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    value = significant && magnitude > 0 ? DBL_MAX : 0.0;
  } else if (result.ec != std::errc() || !std::isfinite(value)) {
    value = 0.0;
  }
  return negative ? -value : value;
}

int VSPrintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = VVSPrintf(buffer, size, format, args);
  va_end(args);
  return written;
}

int VVSPrintf(char* buffer, size_t size, const char* format, va_list args) {
  if (buffer == nullptr || size == 0) return -1;
  if (format == nullptr) {
    buffer[0] = '\0';
    return -1;
  }
  const VScopedCLocale cLocale;  // numbers are written with a decimal point
  const int needed = std::vsnprintf(buffer, size, format, args);
  if (needed < 0) {
    buffer[0] = '\0';
    return -1;
  }
  // On truncation only size - 1 characters are in the buffer.
  return static_cast<size_t>(needed) < size ? needed : static_cast<int>(size - 1);
}

std::string VFormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VVFormatString(format, args);
  va_end(args);
  return text;
}

std::string VVFormatString(const char* format, va_list args) {
  std::string text;
  if (format == nullptr) return text;
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed > 0) {
    text.resize(static_cast<size_t>(needed) + 1);
    VVSPrintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(needed));
  }
  return text;
}

void VMemCopy(void* destination, const void* source, size_t count) {
  if (destination == nullptr || source == nullptr || count == 0) return;
  std::memmove(destination, source, count);
}

void VZeroMemory(void* pointer, size_t count) {
  if (pointer == nullptr || count == 0) return;
  std::memset(pointer, 0, count);
}

void* VAllocAligned(size_t bytes) {
  if (bytes == 0) return nullptr;
  // aligned_alloc wants a size that is a multiple of the alignment.
  const size_t rounded = (bytes + kVStorageAlignment - 1) & ~(kVStorageAlignment - 1);
  if (rounded < bytes) return nullptr;
  return std::aligned_alloc(kVStorageAlignment, rounded);
}

void* VAllocAlignedZeroed(size_t bytes) {
  void* block = VAllocAligned(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void VFreeAligned(void* block) { std::free(block); }

}  // namespace VFoundation
