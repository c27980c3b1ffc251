/*
 * The character helpers work on a text's length and bytes, so letter case counts and no locale is
 * involved. Searches answer an index or -1; the cutting functions build new strings from a pointer
 * and a length that stay within the text. Only Trim and ConvertPathSeparators change their input,
 * and nothing is kept between calls.
 */
#include "installer/framework/string_additions.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace VInstall {

using VFoundation::VString;

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The number of passes over the path's components; deeper paths keep the rest as their
// first element.
constexpr int kMaxComponentPasses = 100;

}  // namespace

// The index counts from the beginning of the text, not from `start`: in "a=b=c", looking for '='
// from 2 gives 3.
int32_t FindCharacter(const VString& text, char c, int32_t start) {
  const int32_t length = static_cast<int32_t>(text.Length());
  if (length == 0 || start < 0 || start >= length) return -1;
  const char* found = static_cast<const char*>(
      std::memchr(text.CString() + start, c, static_cast<size_t>(length - start)));
  return found ? static_cast<int32_t>(found - text.CString()) : -1;
}

bool HasPrefix(const VString& text, const char* prefix) {
  if (prefix == nullptr) return false;
  const size_t n = std::strlen(prefix);
  // The length test comes first so that memcmp stays inside the text. An empty prefix matches
  // every text.
  return n <= text.Length() && std::memcmp(text.CString(), prefix, n) == 0;
}

bool IsBlank(const VString& text) {
  for (uint32_t i = 0; i < text.Length(); ++i) {
    if (!IsBlankOrTab(text.CString()[i])) return false;
  }
  return true;
}

void GetTextBetweenCharacters(const VString& text, char open, char close, VString& out) {
  const char* begin = text.CString();
  const char* end = begin + text.Length();
  const char* opening = static_cast<const char*>(std::memchr(begin, open, text.Length()));
  // The search for `close` begins after `open`, so both may be the same character, as with quotes.
  // With '[' and ']', "a[b]c" and "b]c" both add "b".
  const char* from = opening ? opening + 1 : begin;
  const char* closing =
      static_cast<const char*>(std::memchr(from, close, static_cast<size_t>(end - from)));
  const char* to = closing ? closing : end;
  VString piece(from, static_cast<uint32_t>(to - from));
  out += piece;
}

VString SubstringBetweenIndices(const VString& text, int32_t first, int32_t second) {
  const int64_t length = text.Length();
  // Widened before the 1 is added, so that the largest int32_t cannot overflow. In "abcdef", 1 and
  // 4 give from 2 and to 4, hence "cd"; a first index of -1 starts at the first character.
  const int64_t from = std::max<int64_t>(static_cast<int64_t>(first) + 1, 0);
  const int64_t to = std::min<int64_t>(second, length);
  if (to <= from) return VString();
  return VString(text.CString() + from, static_cast<uint32_t>(to - from));
}

VString TrimLeft(const VString& text) {
  uint32_t start = 0;
  while (start < text.Length() && IsBlankOrTab(text.CString()[start])) ++start;
  return VString(text.CString() + start, text.Length() - start);
}

VString TrimRight(const VString& text) {
  uint32_t end = text.Length();
  while (end > 0) {
    const char c = text.CString()[end - 1];
    if (!IsBlankOrTab(c) && c != '\n') break;
    --end;
  }
  return VString(text.CString(), end);
}

void Trim(VString& text) {
  VString left = TrimLeft(text);
  text = TrimRight(left);
}

void ConvertPathSeparators(VString& text) {
  if (text.IndexOfChar('\\') < 0) return;
  std::string converted(text.CString(), text.Length());
  for (char& c : converted) {
    if (c == '\\') c = '/';
  }
  text = VString(converted.data(), static_cast<uint32_t>(converted.size()));
}

// Components are taken off the end and collected last first, then reversed once the remainder is
// added: "a/b" collects "b", "a" and the empty rest, and becomes "", "a", "b".
VFoundation::VObjectArray* PathComponents(const VString& path) {
  auto* components = new VFoundation::VObjectArray();
  VString rest(path);
  for (int pass = 0; pass < kMaxComponentPasses; ++pass) {
    VString last = rest.LastPathComponent();
    VString folder = rest.DirectoryPath();
    if (!last.IsEmpty()) {
      VString* component = VString::StringWithCString(last.CString());
      components->AddObject(component);
      component->Release();
    }
    // A root keeps itself as its folder part: nothing more comes from further passes.
    const bool unchanged = folder.IsEqualToString(rest);
    rest = folder;
    if (rest.IsEmpty() || unchanged) break;
  }
  VString* remainder = VString::StringWithCString(rest.CString());
  components->AddObject(remainder);
  remainder->Release();
  components->Reverse();
  return components;
}

}  // namespace VInstall
