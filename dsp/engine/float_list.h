// The text form of a list of floats, as stored in a "vector" element: the values in order,
// each as "%g" (six significant digits, a decimal point whatever the locale), separated by
// ", ". Reading is lenient about the separator: after each number, blanks are skipped and
// one character of any kind is taken as the separator, so "1,2 , 3" reads as 1, 2, 3.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/containers/array.h"

namespace VFoundation {
class VXMLFile;
}

namespace VDSP {

// Appends the values' text to `text`; nothing for an empty array.
void WriteFloatList(const VFoundation::VArray1<float>& values, std::string& text);

// Fills the existing elements in order from the text (element k takes the k-th number) and
// stops when the array is full, a number fails to parse or the text ends. Elements beyond the
// last number keep their values; the array is never resized. Answers the count stored.
// A number is an optional sign, digits with an optional decimal point and an optional
// exponent; one beyond the float range fails to parse.
int32_t ReadFloatList(VFoundation::VArray1<float>& values, std::string_view text);

// Empties the array, then appends every number parsed, growing the array as needed. Answers
// false when the storage for the numbers could not be had (the array then holds those read
// so far).
bool ReadFloatListAppend(VFoundation::VArray1<float>& values, std::string_view text);

// The child element "vector" whose attribute "name" is `name`, its text the list's form.
// Writing writes the element (also for an empty list, with no text). Reading finds the
// element: with `fixedSize` the numbers fill the existing elements (ReadFloatList), without
// it the array becomes exactly the numbers found (ReadFloatListAppend); a missing element
// leaves the array as it was and answers false, an element without text reads as no numbers.
bool SerializeFloatVector(const char* name, VFoundation::VArray1<float>& values,
                          VFoundation::VXMLFile& xml, bool fixedSize);

}  // namespace VDSP
