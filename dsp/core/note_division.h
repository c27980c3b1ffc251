// Tempo divisions: a division value is the base-2 logarithm of a note length in beats
// (0 is a quarter note, -1 an eighth, 2 a whole note); dotted and triplet lengths lie
// log2(1.5) and log2(2/3) away from the plain lengths.
#pragma once

#include <cstdint>

namespace VDSP {

// The note-length text of a division value: "1/4" for 0, "1" for 2, "2" for 3, "1/8" for -1,
// "1/4d" (dotted) for log2(1.5), "1/4t" (triplet) for log2(2/3); "0" at or below lowerLimit.
// Writes at most size - 1 characters and a terminator; safe on any thread.
void FormatNoteDivision(char* buffer, int32_t size, float value, float lowerLimit);

// The length that a division value stands for, counted as 2^-(n + log2(4/3) m) with n the
// nearest whole division and m = -1, 0, +1 its dotted or triplet step; 1e10 when value is
// not above floor. For a division value v the length in beats is NoteDivisionLength(-v, -9).
float NoteDivisionLength(float value, float floor);

// Copies text into buffer: at most size - 1 characters and a terminator.
void CopyConvertText(char* buffer, int32_t size, const char* text);

}  // namespace VDSP
