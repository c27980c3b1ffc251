// The text forms of integer and flag lists, as stored in a "vector" element beside the float
// lists (dsp/engine/float_list.h): the values in order with ", " between them and nothing
// after the last; integers in decimal, flags as 1 or 0.
//
// Reading takes items one by one: blanks before an item are skipped, the item is an optional
// sign and decimal digits, and the one character after it (blanks skipped first) is taken as
// the separator, whatever it is. Reading ends at the end of the text or at the first item
// that does not parse, which stores nothing. An integer beyond the 32-bit range does not
// parse; a flag is any integer, non-zero meaning set.
//
// Every list comes in two reading forms: a fixed-size one that fills the existing elements in
// order and never resizes (elements beyond the text keep their values), and an appending one
// that makes the array exactly the values found.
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
void WriteIntList(const VFoundation::VArray1<int32_t>& values, std::string& text);
void WriteBoolList(const VFoundation::VArray1<bool>& values, std::string& text);

// Fills the existing elements in order; answers the count stored.
int32_t ReadIntList(VFoundation::VArray1<int32_t>& values, std::string_view text);
int32_t ReadBoolList(VFoundation::VArray1<bool>& values, std::string_view text);

// Empties the array, then takes every value parsed. False when the storage could not be had
// (the array is then empty).
bool ReadIntListAppend(VFoundation::VArray1<int32_t>& values, std::string_view text);
bool ReadBoolListAppend(VFoundation::VArray1<bool>& values, std::string_view text);

// The child element "vector" whose attribute "name" is `key`, its text the list's form.
// Writing writes the element (with no text for an empty list). Reading takes the first such
// child: with `fixedSize` the values fill the existing elements, without it the array becomes
// exactly the values found; a missing element leaves the array as it was and answers false.
bool SerializeIntVector(const char* key, VFoundation::VArray1<int32_t>& values,
                        VFoundation::VXMLFile& xml, bool fixedSize);
bool SerializeBoolVector(const char* key, VFoundation::VArray1<bool>& values,
                         VFoundation::VXMLFile& xml, bool fixedSize);

}  // namespace VDSP
