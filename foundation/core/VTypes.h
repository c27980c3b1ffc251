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
