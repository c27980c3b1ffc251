// The "vector" element that holds one list's text, shared by the list and array forms
// (value_lists.h, float_arrays.h).
#pragma once

#include <string_view>

namespace VFoundation {
class VXMLFile;
}

namespace VDSP {

// Writing: adds a child "vector" (with the attribute "name" when `name` is not null) whose
// text is `text` (no text when empty) and returns to the current element.
bool WriteVectorElement(VFoundation::VXMLFile& xml, const char* name, std::string_view text);

// Reading: the text of the first child "vector" whose attribute "name" is `name`; an element
// without text gives an empty text. False, with the text unchanged, when there is none. The
// text stays valid while the document is open.
bool ReadVectorElement(VFoundation::VXMLFile& xml, const char* name, std::string_view& text);

// Reading: the text of the element the cursor is on (empty when it has none).
std::string_view CurrentElementText(VFoundation::VXMLFile& xml);

}  // namespace VDSP
