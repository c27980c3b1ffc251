// Text helpers of the installer on top of VString: character search, prefixes, blank tests,
// trimming (the script reader relies on these rules), substrings and path components.
// A blank is the space character; trimming also removes tabs.
#pragma once

#include <cstdint>

#include "foundation/core/object_array.h"
#include "foundation/core/string.h"

namespace VInstall {

// Index of the first `c` at or after `start`; -1 for an empty text, a negative start or one
// at or past the end.
int32_t FindCharacter(const VFoundation::VString& text, char c, int32_t start);
// The text begins with `prefix` (letter case included); false for null or a longer prefix.
bool HasPrefix(const VFoundation::VString& text, const char* prefix);
// Empty, or only blanks and tabs.
bool IsBlank(const VFoundation::VString& text);
// Appends to `out` the characters after the first `open` up to (not including) the first
// `close` after it, or to the end. Without an `open` the copying starts at the beginning.
void GetTextBetweenCharacters(const VFoundation::VString& text, char open, char close,
                              VFoundation::VString& out);
// The characters strictly between the two indices (neither included); empty when there are
// none. Indices outside the text are kept to it.
VFoundation::VString SubstringBetweenIndices(const VFoundation::VString& text, int32_t first,
                                             int32_t second);
// A copy without leading blanks and tabs.
VFoundation::VString TrimLeft(const VFoundation::VString& text);
// A copy without trailing newlines, blanks and tabs; carriage returns stay.
VFoundation::VString TrimRight(const VFoundation::VString& text);
// Both, in place.
void Trim(VFoundation::VString& text);
// The shared "to native" conversion of separators, in place: every '\' becomes '/'.
void ConvertPathSeparators(VFoundation::VString& text);
// A new array of new strings: the root ("/") first for an absolute path, an empty first
// element for a relative one, then each non-empty component. The caller owns the array.
VFoundation::VObjectArray* PathComponents(const VFoundation::VString& path);

}  // namespace VInstall
