// Small helpers shared by the whole foundation: formatting (the one printf-style helper of
// the foundation, bounded or into a string), memory copies and
// clearing, and the 16-byte aligned blocks that byte buffers and value arrays own.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace VFoundation {

// Mask of the reference-count bits that decide an object's life (the two high bits are
// never compared).
constexpr int32_t kVRetainCountMask = 0x3FFFFFFF;

// Alignment of every block that VAllocAligned hands out.
constexpr size_t kVStorageAlignment = 16;

// Formats into buffer (at most size bytes, always terminated when size > 0). Returns the
// number of characters written, not counting the terminator (truncated output counts only
// what fitted); -1 for a null buffer, a zero size or a null format.
int VSPrintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int VVSPrintf(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
// Formats into a string of whatever length the text needs; empty for a null format or a
// format that fails.
std::string VFormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VVFormatString(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// --- numbers as text, whatever locale the process runs under ---
// Files and number texts always use the decimal point: a host may switch the process to a
// locale with a decimal comma, and a preset written or read there must mean the same.

// Writes a double as "%.*g" (style 'g') or "%.*f" (style 'f') writes it in the "C" locale.
// Returns as VSPrintf does (-1 for a null buffer, a zero size or another style).
int VPrintDecimal(char* buffer, size_t size, double value, char style, int precision);

// Reads a decimal number as atof does in the "C" locale: white space, one optional sign,
// digits with an optional point, an optional exponent, up to the first character that
// cannot continue it. Only decimal numbers: "nan", "inf" and hexadecimal texts are no
// number ("0x10" reads as 0), and no number gives 0. The result is always finite: a
// number beyond the double range gives the largest double of its sign. `end`, when not
// null, receives the position after the number (the text itself when there is none).
double VParseDecimal(const char* text, const char** end = nullptr);

// Switches the calling thread to the "C" locale for as long as it lives, so that printf
// and scanf formats of floating-point numbers write and read the decimal point.
class VScopedCLocale {
 public:
  VScopedCLocale();
  ~VScopedCLocale();
  VScopedCLocale(const VScopedCLocale&) = delete;
  VScopedCLocale& operator=(const VScopedCLocale&) = delete;

 private:
  void* m_previous;
};

// Copies count bytes (the ranges may overlap). Nothing when either pointer is null or the
// count is 0.
void VMemCopy(void* destination, const void* source, size_t count);

// Fills count bytes with 0 unless the pointer is null.
void VZeroMemory(void* pointer, size_t count);

// A block of at least `bytes` bytes aligned to 16 bytes, or null when memory cannot be had
// (or bytes is 0). The block is uninitialised and is given back with VFreeAligned (or
// std::free: both accept it).
void* VAllocAligned(size_t bytes);
// As VAllocAligned, with every byte 0.
void* VAllocAlignedZeroed(size_t bytes);
// Gives back a block of VAllocAligned; nothing for null.
void VFreeAligned(void* block);

}  // namespace VFoundation
