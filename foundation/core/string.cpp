/*
 * Implements a growable, reference-counted byte string, free functions for C strings and paths,
 * and a tokenizer. Text sits in a zero-terminated buffer with a separate length; SetBytes and
 * AppendBytes do the copying and accept a source inside the string's own buffer. NewString takes
 * strings from a shared pool when it can, and Release offers a string to that pool on its last
 * reference. NewString asks for the class record first, because that sets up the pool. The
 * tokenizer walks its own copy of a text and writes tokens into strings given by the caller or
 * taken from NewString.
 */
#include "foundation/core/string.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/core/ai_file_interface.h"
#include "foundation/core/critical_section.h"
#include "foundation/core/object_array.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"

namespace VFoundation {

namespace {

constexpr uint32_t kDefaultCapacity = 128;
constexpr uint32_t kCapacityStep = 128;
constexpr size_t kFormatBufferSize = 2048;

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

inline const char* OrEmpty(const char* text) { return text ? text : ""; }

// Clamps a long to the 32-bit range.
int32_t ClampToInt32(long value) {
  // Where long has 64 bits, 3000000000 becomes 2147483647 here instead of being changed by the
  // cast.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The string pool: an object array of the strings waiting to be handed out again (the pool
// holds each one's only reference), and the lock that guards it. The lock is only ever
// tried once, so pool traffic never waits.
VObjectArray* g_pool = nullptr;
VCriticalSection* g_poolLock = nullptr;
VString* g_emptyString = nullptr;

// Index where the last path component of text[0, length) begins.
uint32_t ComponentStart(const char* text, uint32_t length) {
  // For "dir/file" the scan stops at 4, just after the separator. Without a separator it reaches
  // 0, and a path ending in one gives length, an empty component.
  uint32_t i = length;
  while (i > 0 && !IsSeparator(text[i - 1])) --i;
  return i;
}

bool HasExtension(const char* path, uint32_t pathLength, const char* extension, bool ignoreCase) {
  if (path == nullptr || extension == nullptr) return false;
  const uint32_t extLength = static_cast<uint32_t>(std::strlen(extension));
  // The path must be longer than the extension, which keeps tail[-1] inside it. For "a.txt" and
  // "txt", tail starts at index 2 and the dot is at index 1.
  if (extLength >= pathLength) return false;
  const char* tail = path + pathLength - extLength;
  if (tail[-1] != '.') return false;
  return ignoreCase ? strcasecmp(tail, extension) == 0 : std::strcmp(tail, extension) == 0;
}

// Scans backwards, so the first dot or separator met decides: "dir.v2/file" has no extension,
// while ".profile" counts as having one.
bool HasAnyExtension(const char* path, uint32_t pathLength) {
  if (path == nullptr) return false;
  for (uint32_t i = pathLength; i > 0; --i) {
    const char c = path[i - 1];
    if (IsSeparator(c)) return false;
    if (c == '.') return true;
  }
  return false;
}

// Whether joining component to a path whose last character is `last` (0 for an empty path)
// needs a separator between them.
bool NeedsSeparator(uint32_t pathLength, char last, const char* component) {
  // An empty component begins with its terminator, which is no separator, so joining "" to "dir"
  // still asks for one.
  return pathLength > 0 && !IsSeparator(last) && !IsSeparator(component[0]);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Class record and pool

VIMPLEMENT_CLASS_GETTER(VString, "VString", VObject, &VString::InitPool, &VString::DestroyPool)

VObject* VString::Create() { return NewString(); }

void VString::InitPool() {
  // This allocation may fail and leave the lock null; NewString and Release then bypass the pool.
  if (g_poolLock == nullptr) g_poolLock = new (std::nothrow) VCriticalSection();
  if (g_pool == nullptr) g_pool = VObjectArray::NewArray();
}

// The globals are cleared before anything is released, because VString::Release reads g_poolLock.
// With it null, a release goes straight to VObject::Release and cannot put a string back into the
// pool being torn down.
void VString::DestroyPool() {
  VObjectArray* pool = g_pool;
  VCriticalSection* lock = g_poolLock;
  VString* empty = g_emptyString;
  g_pool = nullptr;
  g_poolLock = nullptr;
  g_emptyString = nullptr;
  if (pool != nullptr) {
    pool->RemoveAllObjects();  // pooled strings are destroyed, never offered back
    pool->Release();
  }
  if (lock != nullptr) lock->Release();
  if (empty != nullptr) empty->Release();
}

void VString::DrainPool() {
  VCriticalSection* lock = g_poolLock;
  if (lock == nullptr || g_pool == nullptr) return;
  lock->Enter();
  // Pooled strings still have m_pooled set, so releasing them here does not offer them to the pool
  // again.
  g_pool->RemoveAllObjects();
  lock->Leave();
}

int32_t VString::PoolCount() { return g_pool ? g_pool->Count() : 0; }

VCriticalSection* VString::GetPoolLock() { return g_poolLock; }

// The caller receives one reference to an empty string, whether it came from the pool or, with a
// busy lock or an empty pool, from a fresh allocation.
VString* VString::NewString() {
  GetClass();  // makes the pool on first use
  VString* string = nullptr;
  VCriticalSection* lock = g_poolLock;
  if (lock != nullptr && lock->TryEnter(0)) {
    if (g_pool != nullptr && g_pool->Count() > 0) {
      const int32_t last = g_pool->Count() - 1;
      string = static_cast<VString*>(g_pool->ObjectAtIndex(last));
      // This reference must be taken before the removal, or the pool would drop the last one and
      // destroy the string. m_pooled stays set until afterwards, so the release during removal
      // does not return the string to the pool.
      string->Retain();
      g_pool->RemoveObjectAtIndex(last);  // drops the pool's reference: the caller's stays
      string->m_pooled = false;
      string->m_length = 0;
      // The buffer keeps its capacity for reuse, so resetting the first byte is enough to empty
      // the text.
      if (string->m_buffer != nullptr) string->m_buffer[0] = '\0';
    }
    lock->Leave();
  }
  if (string == nullptr) string = new VString();
  return string;
}

VString* VString::StringWithCString(const char* text) {
  VString* string = NewString();
  *string = text;
  return string;
}

const VString& VString::EmptyString() {
  if (g_emptyString == nullptr) g_emptyString = new VString();
  return *g_emptyString;
}

// When the pool accepts a string, its reference raises the count from 1 to 2, and the
// VObject::Release at the end brings it back to 1, so the string lives on in the pool. Otherwise
// that same call drops the caller's reference in the usual way and may destroy the string.
int32_t VString::Release() {
  // Offer the string to the pool when this is its last reference. The count is checked
  // before the lock is tried so that ordinary releases never touch the lock.
  VCriticalSection* lock = g_poolLock;
  if (lock != nullptr && !m_pooled && (GetRetainCount() & kVRetainCountMask) == 1 &&
      lock->TryEnter(0)) {
    // The pool doubles as it grows: releasing many strings at once stays linear.
    if (g_pool != nullptr) g_pool->SetGrowBy(std::max(32, g_pool->Count()));
    // Tested again because the first test ran before the lock was held, and the state may have
    // changed in between.
    if (g_pool != nullptr && !m_pooled && (GetRetainCount() & kVRetainCountMask) == 1 &&
        g_pool->AddObject(this)) {  // the pool's reference keeps the string alive
      m_pooled = true;
    }
    lock->Leave();
  }
  return VObject::Release();
}

// ---------------------------------------------------------------------------------------
// Construction

VString::VString() : VObject(GetClass()) { ClearWithCapacity(kDefaultCapacity); }

VString::VString(const char* text) : VObject(GetClass()) {
  if (text == nullptr) {
    ClearWithCapacity(kDefaultCapacity);
    return;
  }
  SetBytes(text, static_cast<uint32_t>(std::strlen(text)));
}

// A copy is a new object (a reference count of its own) with the same text.
// NOLINTNEXTLINE(bugprone-copy-constructor-init)
VString::VString(const VString& other) : VObject(GetClass()) {
  SetBytes(other.CString(), other.m_length);
}

// n is an upper limit, as copying ends at an earlier terminator: "abc" with n = 10 gives a length
// of 3.
VString::VString(const char* text, uint32_t n) : VObject(GetClass()) {
  if (text == nullptr || n == 0) {
    ClearWithCapacity(kDefaultCapacity);
    return;
  }
  SetBytes(text, static_cast<uint32_t>(strnlen(text, n)));
}

VString::~VString() {
  delete[] m_buffer;
  m_buffer = nullptr;
}

// ---------------------------------------------------------------------------------------
// Buffer management

void VString::ClearWithCapacity(uint32_t n) {
  if (m_buffer == nullptr || n > m_capacity) {
    const uint32_t wanted = n > 0 ? n : 1;
    // Rounds up to a multiple of 128: 128 stays 128 and 129 becomes 256. The old text is not
    // carried over; GrowCapacity is the one that keeps it.
    const uint32_t size = (wanted + kCapacityStep - 1) / kCapacityStep * kCapacityStep;
    // Allocating before deleting leaves the old buffer in place if new throws.
    char* fresh = new char[size]();
    delete[] m_buffer;
    m_buffer = fresh;
    m_capacity = size;
  } else {
    std::memset(m_buffer, 0, m_capacity);
  }
  m_length = 0;
}

void VString::GrowCapacity(uint32_t n) {
  if (m_buffer == nullptr) {
    ClearWithCapacity(n);
    return;
  }
  if (n <= m_capacity) return;
  // Adds 127 without rounding to a multiple, so a request for 200 allocates 327 bytes. Appends
  // that follow can use the spare room before the buffer has to move again.
  const uint32_t size = n + kCapacityStep - 1;
  char* fresh = new char[size]();
  std::memcpy(fresh, m_buffer, m_capacity);
  delete[] m_buffer;
  m_buffer = fresh;
  m_capacity = size;
}

// src need not be terminated at n. It may lie in this string's buffer, as when HasPrefix is given
// the string itself as rest; clearing first would then wipe the bytes still to be copied.
void VString::SetBytes(const char* src, uint32_t n) {
  if (m_buffer != nullptr && src >= m_buffer && src < m_buffer + m_capacity) {
    // A piece of this string's own text: move it to the front, nothing to clear.
    std::memmove(m_buffer, src, n);
    m_buffer[n] = '\0';
    m_length = n;
    return;
  }
  // One byte more than the text, so that a zero from the clearing remains as its terminator.
  ClearWithCapacity(n + 1);
  if (n > 0) std::memcpy(m_buffer, src, n);
  m_length = n;
}

void VString::AppendBytes(const char* src, uint32_t n) {
  if (n == 0) return;
  // The terminator needs a byte too: with a capacity of 128, a total length of 127 fits and 128
  // makes the buffer grow.
  if (m_buffer == nullptr || m_length + n >= m_capacity) {
    // The text may be part of this string: remember where it sits before the buffer moves.
    const bool own = m_buffer != nullptr && src >= m_buffer && src < m_buffer + m_capacity;
    const size_t offset = own ? static_cast<size_t>(src - m_buffer) : 0;
    GrowCapacity(m_length + n + 1);
    if (own) src = m_buffer + offset;
  }
  // When "ab" is appended to itself, bytes 0 and 1 go to 2 and 3, over the old terminator. The new
  // one is therefore written from the length, not copied from the source.
  std::memmove(m_buffer + m_length, src, n);
  m_length += n;
  m_buffer[m_length] = '\0';
}

// ---------------------------------------------------------------------------------------
// VObject operations

VObject* VString::Copy() {
  VString* copy = NewString();
  *copy = *this;
  return copy;
}

bool VString::SerializeBinary(IAIFile* file) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    *file << CString();
    return true;
  }
  if (file->IsReading()) {
    // The stream supplies a buffer that this method has to free. If the pointer stays null, the
    // string becomes empty and delete[] does nothing.
    char* text = nullptr;
    *file >> text;
    *this = OrEmpty(text);
    delete[] text;
    return true;
  }
  return false;
}

namespace {

// Whether an element's text reads back unchanged: the parser drops blanks at either end of
// an element's text and condenses runs of blanks (other white space is written as character
// references and survives).
bool SurvivesAsElementText(const char* text, uint32_t length) {
  if (length == 0) return false;
  if (text[0] == ' ' || text[length - 1] == ' ') return false;
  return std::strstr(text, "  ") == nullptr;
}

constexpr uint32_t kLongestAttributeText = 10;

}  // namespace

// Text goes into an attribute when it is short or would change as element content. "hello world"
// has 11 bytes and single blanks, so it becomes content; with two blanks in the middle it goes
// into the attribute, because content would lose one.
bool VString::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  VObject::SerializeAsXML(file);
  if (file->IsWriting()) {
    if (m_length <= kLongestAttributeText || !SurvivesAsElementText(CString(), m_length)) {
      return file->SetStringAttribute("string", *this);
    }
    if (!file->EnterText()) return false;
    const bool written = file->SetText(CString());
    // Runs whether or not SetText succeeded, to pair with the EnterText above.
    file->EnterParent();
    return written;
  }
  if (!file->IsReading()) return false;
  // Reading tries the attribute first and then the content, matching the two forms written above.
  // If neither is there, the string becomes empty and the result is still true.
  if (file->GetStringAttribute("string", this)) return true;
  if (file->EnterText()) {
    const char* text = nullptr;
    if (file->GetText(&text)) {
      *this = OrEmpty(text);
    } else {
      *this = "";
    }
    file->EnterParent();
    return true;
  }
  *this = "";
  return true;
}

VString VString::Description() {
  VString text("[");
  text += GetClassName();
  text += "] ";
  return text;
}

bool VString::IsEqual(VObject* other) {
  if (other == nullptr || other->GetObjectClass() != GetObjectClass()) return false;
  return IsEqualToString(*static_cast<VString*>(other));
}

// ---------------------------------------------------------------------------------------
// Comparisons

bool VString::IsEqualToCString(const char* text) const {
  // Null equals nothing, not even an empty string, so IsNotEqualToCString returns true for it.
  if (text == nullptr) return false;
  return std::strlen(text) == m_length && std::memcmp(CString(), text, m_length) == 0;
}

bool VString::IsEqualToString(const VString& other) const {
  return other.m_length == m_length && std::memcmp(CString(), other.CString(), m_length) == 0;
}

bool VString::IsNotEqualToCString(const char* text) const { return !IsEqualToCString(text); }

bool VString::IsNotEqualToString(const VString& other) const { return !IsEqualToString(other); }

bool VString::IsLessThanCString(const char* text) const {
  if (text == nullptr) return false;
  return std::strcmp(CString(), text) < 0;  // strcmp compares as unsigned char
}

bool VString::IsLessThanString(const VString& other) const {
  return std::strcmp(CString(), other.CString()) < 0;
}

bool VString::IsEmpty() const { return m_length == 0; }

// ---------------------------------------------------------------------------------------
// Assignment

VString& VString::operator=(const char* text) {
  if (text != nullptr && text == m_buffer) return *this;
  if (text == nullptr) {
    SetBytes("", 0);
  } else {
    // A pointer further into the own text works too: assigning CString() + 2 to "abcd" moves "cd"
    // to the front.
    SetBytes(text, static_cast<uint32_t>(std::strlen(text)));
  }
  return *this;
}

VString& VString::operator=(const VString& other) {
  if (&other == this) return *this;
  if (other.m_buffer == nullptr) {
    SetBytes("", 0);
  } else {
    SetBytes(other.m_buffer, other.m_length);
  }
  return *this;
}

VString& VString::operator=(char c) {
  if (c == '\0') {
    SetBytes("", 0);
  } else {
    SetBytes(&c, 1);
  }
  return *this;
}

VString& VString::Assign(const char* text, uint32_t n) {
  if (text == nullptr) {
    SetBytes("", 0);
  } else if (text == m_buffer) {
    // Cutting the own text: only ever shorter, never past the end of the text.
    if (n < m_length) {
      m_buffer[n] = '\0';
      m_length = n;
    }
  } else {
    // Never more than the text holds, however large n is.
    SetBytes(text, static_cast<uint32_t>(strnlen(text, n)));
  }
  return *this;
}

VString& VString::Format(const char* format, ...) {
  // The result is built here and assigned afterwards, so an argument may point to this string's
  // own text.
  char text[kFormatBufferSize];
  text[0] = '\0';
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    VVSPrintf(text, sizeof text, format, args);
    va_end(args);
  }
  return *this = text;
}

VString& VString::SetInt(int32_t value) { return Format("%i", value); }

VString& VString::SetDouble(double value) {
  // Whole numbers inside the 32-bit range are written as integers; everything else (and
  // whole numbers beyond that range, which no 32-bit integer can hold) with eight decimals
  // and the trailing zeros cut.
  if (std::fmod(value, 1.0) == 0.0 && value >= static_cast<double>(INT32_MIN) &&
      value <= static_cast<double>(INT32_MAX)) {
    return Format("%li", static_cast<long>(static_cast<int32_t>(value)));
  }
  // 2.5 becomes "2.50000000" with the dot at index 1, so keep is 3 and the cut leaves "2.5".
  // 10000000000 ends as "10000000000.0", since one digit stays after the dot.
  Format("%.8lf", value);
  const char* dot = std::strchr(CString(), '.');
  if (dot != nullptr) {
    const uint32_t keep = static_cast<uint32_t>(dot - m_buffer) + 2;  // one digit after '.'
    while (m_length > keep && m_buffer[m_length - 1] == '0') m_buffer[--m_length] = '\0';
  }
  return *this;
}

// ---------------------------------------------------------------------------------------
// Appending

VString& VString::Append(const char* text) {
  if (text != nullptr) AppendBytes(text, static_cast<uint32_t>(std::strlen(text)));
  return *this;
}

VString& VString::operator+=(const VString& other) {
  if (other.m_buffer != nullptr) AppendBytes(other.m_buffer, other.m_length);
  return *this;
}

VString& VString::AppendChar(char c) {
  // A zero byte is skipped, as it would count in the length yet end the text for C functions.
  if (c != '\0') AppendBytes(&c, 1);
  return *this;
}

VString& VString::AppendInt(int32_t value) {
  char text[16];
  // The longest result, "-2147483648", takes 12 bytes with its terminator and fits.
  VSPrintf(text, sizeof text, "%i", value);
  return Append(text);
}

VString& VString::AppendFloat(float value) {
  char text[32];
  VPrintDecimal(text, sizeof text, static_cast<double>(value), 'f', 6);  // "%f"
  return Append(text);
}

VString& VString::operator+=(VObject* object) {
  // Adds the object's description. For a VString object that is its class name in brackets, not
  // its text.
  if (object != nullptr) *this += object->Description();
  return *this;
}

VString operator+(const VString& left, const char* right) {
  VString result(left);
  result.Append(right);
  return result;
}

// Both "txt" and ".txt" turn "file" into "file.txt".
VString& VString::AppendPathExtension(const char* extension) {
  if (extension == nullptr) return *this;
  if (extension[0] != '.') AppendChar('.');
  return Append(extension);
}

VString& VString::AppendPathComponent(const char* component) {
  if (component == nullptr) return *this;
  const char last = m_length > 0 ? m_buffer[m_length - 1] : '\0';
  // An empty string gets no separator, so joining "file" to it gives "file" and not "/file".
  if (NeedsSeparator(m_length, last, component)) AppendChar(kPathSeparator);
  return Append(component);
}

VString& VString::AppendPathComponent(const VString& component) {
  if (&component == this) {
    // The component is this string, which the append changes: append a copy.
    const VString copy(component);  // NOLINT(performance-unnecessary-copy-initialization)
    return AppendPathComponent(copy.CString());
  }
  return AppendPathComponent(component.CString());
}

// ---------------------------------------------------------------------------------------
// Reading and searching

char VString::CharacterAtIndex(uint32_t index) const {
  return (m_buffer != nullptr && index < m_length) ? m_buffer[index] : '\0';
}

int32_t VString::IndexOfChar(char c) const {
  if (m_length == 0) return -1;
  const void* found = std::memchr(m_buffer, c, m_length);
  return found ? static_cast<int32_t>(static_cast<const char*>(found) - m_buffer) : -1;
}

int32_t VString::IndexOfString(const VString& other) const {
  // An empty search text is found at index 0, even in an empty string.
  if (other.m_length == 0) return 0;
  const char* found = std::strstr(CString(), other.CString());
  return found ? static_cast<int32_t>(found - CString()) : -1;
}

// On a match rest receives what follows: "key=value" with the prefix "key=" gives "value". Without
// a match rest is left alone. A null prefix counts as empty, so it matches and rest takes the
// whole text.
bool VString::HasPrefix(const char* prefix, VString& rest) const {
  const char* text = OrEmpty(prefix);
  const uint32_t n = static_cast<uint32_t>(std::strlen(text));
  if (n > m_length || std::memcmp(CString(), text, n) != 0) return false;
  rest.SetBytes(CString() + n, m_length - n);  // rest may be this string itself
  return true;
}

bool VString::HasPathExtension(const char* extension, bool ignoreCase) const {
  return HasExtension(CString(), m_length, extension, ignoreCase);
}

bool VString::HasPathExtension() const { return HasAnyExtension(CString(), m_length); }

// With rounding, "2.5" gives 3 and "-2.5" gives -2. Without it, "2.9" gives 2, because strtol
// stops at the dot.
int32_t VString::IntValue(bool rounding) const {
  if (m_length == 0) return 0;
  if (!rounding) return ClampToInt32(std::strtol(m_buffer, nullptr, 10));
  // Nearest integer, halves upward.
  const double rounded = std::floor(VParseDecimal(m_buffer) + 0.5);
  // NaN is caught first because it would fail both range tests. Those come before the cast, since
  // converting a double outside the 32-bit range is undefined.
  if (std::isnan(rounded)) return 0;
  if (rounded >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (rounded <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

double VString::DoubleValue() const { return m_length == 0 ? 0.0 : VParseDecimal(m_buffer); }

// ---------------------------------------------------------------------------------------
// Changing in place

void VString::ToUpper() {
  for (uint32_t i = 0; i < m_length; ++i) m_buffer[i] = CharToUpper(m_buffer[i]);
}

char VString::CharToUpper(char c) {
  // toupper takes values of an unsigned char or EOF; where char is signed, bytes from 0x80 up
  // would be negative without the inner cast.
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Compacts in place. kept never passes i, so a byte is read before its position is overwritten. "a
// b c" ends with kept at 3, and zeroing the leftover tail also terminates the text. Carriage
// returns stay.
void VString::RemoveWhitespace() {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < m_length; ++i) {
    const char c = m_buffer[i];
    if (c != ' ' && c != '\t' && c != '\n') m_buffer[kept++] = c;
  }
  for (uint32_t i = kept; i < m_length; ++i) m_buffer[i] = '\0';
  m_length = kept;
}

int32_t VString::LastSeparatorIndex() const {
  for (uint32_t i = m_length; i > 0; --i) {
    if (IsSeparator(m_buffer[i - 1])) return static_cast<int32_t>(i - 1);
  }
  return -1;
}

uint32_t VString::LastComponentStart() const { return ComponentStart(CString(), m_length); }

void VString::DeletePathExtension() {
  // Only a dot inside the last component starts an extension ("dir.v2/file" has none),
  // and a dot that begins the component (".profile") does not.
  const uint32_t start = LastComponentStart();
  // The search runs from the end, so "a.tar.gz" loses only ".gz". Stopping at start + 1 leaves the
  // component's first character out.
  for (uint32_t i = m_length; i > start + 1; --i) {
    if (m_buffer[i - 1] == '.') {
      Assign(m_buffer, i - 1);
      return;
    }
  }
}

void VString::DeleteLastPathComponent() {
  // "dir/file" becomes "dir" and "/file" becomes "/". "dir/" loses just its separator, and a text
  // without one stays unchanged.
  const int32_t sep = LastSeparatorIndex();
  if (sep < 0) return;
  // A separator at the very start is the root and stays.
  Assign(m_buffer, sep == 0 ? 1u : static_cast<uint32_t>(sep));
}

// ---------------------------------------------------------------------------------------
// Substrings

void VString::GetLeft(uint32_t n, VString& out) const {
  const uint32_t count = n < m_length ? n : m_length;
  if (&out == this) {
    out.Assign(out.m_buffer, count);
  } else {
    out.SetBytes(CString(), count);
  }
}

VString VString::Left(uint32_t n) const {
  VString result;
  GetLeft(n, result);
  return result;
}

void VString::GetRight(uint32_t n, VString& out) const {
  const uint32_t count = n < m_length ? n : m_length;
  // For "hello" and n = 2 the source starts at index 3. If out is this string, SetBytes moves that
  // tail to the front.
  out.SetBytes(CString() + (m_length - count), count);
}

VString VString::Right(uint32_t n) const {
  VString result;
  GetRight(n, result);
  return result;
}

// Unlike DeletePathExtension, this also looks at the component's first character, so ".profile"
// gives "profile". Both "file" and "file." give an empty string.
VString VString::PathExtension() const {
  const uint32_t start = LastComponentStart();
  for (uint32_t i = m_length; i > start; --i) {
    if (m_buffer[i - 1] == '.') return VString(m_buffer + i);
  }
  return VString();
}

void VString::GetLastPathComponent(VString& out) const {
  const int32_t sep = LastSeparatorIndex();
  if (sep < 0) {
    if (&out != this) out = *this;
    return;
  }
  // A path ending in a separator gives an empty component: for "dir/" sep is 3 and the count is 4
  // - 3 - 1 = 0.
  out.SetBytes(CString() + sep + 1, m_length - static_cast<uint32_t>(sep) - 1);
}

VString VString::LastPathComponent() const {
  VString result;
  GetLastPathComponent(result);
  return result;
}

void VString::GetDirectoryPath(VString& out) const {
  const int32_t sep = LastSeparatorIndex();
  if (sep < 0) {
    // A bare file name has an empty directory, whereas DeleteLastPathComponent leaves such a text
    // as it is.
    out = "";
    return;
  }
  // The root separator stays ("/file" lies in "/"), as does one that follows a drive
  // ("C:\file" lies in "C:\").
  uint32_t keep = static_cast<uint32_t>(sep);
  // For "C:\file" sep is 2 and a colon precedes it, so keep becomes 3. For "dir/file" sep is 3 and
  // keep stays 3, which drops the separator.
  if (sep == 0 || m_buffer[sep - 1] == ':') keep += 1;
  GetLeft(keep, out);
}

VString VString::DirectoryPath() const {
  VString result;
  GetDirectoryPath(result);
  return result;
}

// ---------------------------------------------------------------------------------------
// Free C-string functions

uint32_t VStrLen(const char* text) { return text ? static_cast<uint32_t>(std::strlen(text)) : 0; }

// Null is copied as an empty string, so a null result means that malloc failed. The caller
// releases the copy with free.
char* VStrDup(const char* text) {
  const char* source = OrEmpty(text);
  const size_t size = std::strlen(source) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, source, size);
  return copy;
}

int VStrCaseCmp(const char* a, const char* b) { return strcasecmp(OrEmpty(a), OrEmpty(b)); }

int VStrNCaseCmp(const char* a, const char* b, uint32_t n) {
  return strncasecmp(OrEmpty(a), OrEmpty(b), n);
}

// Examines n bytes without stopping at a zero byte, so the caller must make sure that many are
// readable.
int32_t VFindLastChar(const char* bytes, char c, uint32_t n) {
  if (bytes == nullptr) return -1;
  for (uint32_t i = n; i > 0; --i) {
    if (bytes[i - 1] == c) return static_cast<int32_t>(i - 1);
  }
  return -1;
}

// The suffix is the first argument. For "txt" and "a.txt" the result is 5 - 3 = 2; an empty suffix
// matches at the end of the text.
int32_t VIndexOfSuffix(const char* suffix, const char* text) {
  const char* s = OrEmpty(suffix);
  const char* t = OrEmpty(text);
  const size_t sLength = std::strlen(s);
  const size_t tLength = std::strlen(t);
  if (sLength > tLength) return -1;
  const size_t at = tLength - sLength;
  return std::memcmp(t + at, s, sLength) == 0 ? static_cast<int32_t>(at) : -1;
}

bool VHasPathExtension(const char* path, const char* extension, bool ignoreCase) {
  return HasExtension(path, VStrLen(path), extension, ignoreCase);
}

bool VHasAnyPathExtension(const char* path) { return HasAnyExtension(path, VStrLen(path)); }

// Joins within a fixed buffer and returns false when the component did not fit. With size 8, "abc"
// and "defgh" give "abc/def": length is 4 after the separator, so copy is 8 - 1 - 4 = 3.
bool VAppendPathComponent(char* buffer, uint32_t size, const char* component) {
  if (buffer == nullptr || size == 0) return false;
  if (component == nullptr) return true;
  size_t length = strnlen(buffer, size);
  if (length >= size) {
    buffer[size - 1] = '\0';  // an unterminated path: cut it to the buffer
    length = size - 1;
  }
  bool fits = true;
  const char last = length > 0 ? buffer[length - 1] : '\0';
  if (NeedsSeparator(static_cast<uint32_t>(length), last, component)) {
    if (length + 1 < size) {
      buffer[length++] = VString::kPathSeparator;
      buffer[length] = '\0';
    } else {
      // Without room for the separator no part of the component is added, as the two names would
      // run together.
      return false;
    }
  }
  const size_t add = std::strlen(component);
  size_t copy = add;
  if (length + copy + 1 > size) {
    copy = size - 1 - length;
    fits = false;
  }
  std::memcpy(buffer + length, component, copy);
  buffer[length + copy] = '\0';
  return fits;
}

// ---------------------------------------------------------------------------------------
// VStringTokenizer

VIMPLEMENT_CLASS_NOCREATE(VStringTokenizer, VObject)

VStringTokenizer::VStringTokenizer(const char* text, char delimiter) : VObject(GetClass()) {
  m_text = text;
  m_delimiters = delimiter;
  // CountTokens reads the text and the delimiters, so both are assigned before it.
  m_tokenCount = CountTokens();
  m_position = 0;
  m_tokenLength = 0;
}

VStringTokenizer::VStringTokenizer(const VString& text, const VString& delimiters)
    : VObject(GetClass()) {
  m_text = text;
  m_delimiters = delimiters;
  m_tokenCount = CountTokens();
  m_position = 0;
  m_tokenLength = 0;
}

VStringTokenizer::~VStringTokenizer() = default;

uint32_t VStringTokenizer::TokenLengthAt(uint32_t pos) const {
  const char* text = m_text.CString();
  const char* delimiters = m_delimiters.CString();
  uint32_t end = pos;
  // The text holds no NUL before its end, so strchr never matches the terminator here.
  while (end < m_text.Length() && std::strchr(delimiters, text[end]) == nullptr) ++end;
  return end - pos;
}

int32_t VStringTokenizer::CountTokens() {
  int32_t count = 0;
  uint32_t pos = 0;
  // A step covers a token and one delimiter. With a comma as delimiter, "a,,b" moves pos through
  // 0, 2, 3 and 5 and counts three tokens, the middle one empty. "a," counts one, as pos is then
  // already at the end.
  while (pos < m_text.Length()) {
    ++count;
    pos += TokenLengthAt(pos) + 1;
  }
  m_tokenCount = count;
  return count;
}

bool VStringTokenizer::HasMoreTokens() { return m_position < m_text.Length(); }

// The position is kept, so the new delimiter applies from the next token on.
void VStringTokenizer::SetDelimiter(char delimiter) { m_delimiters = delimiter; }

void VStringTokenizer::SetDelimiters(const VString& delimiters) { m_delimiters = delimiters; }

void VStringTokenizer::SetText(const VString& text) { SetText(text.CString()); }

void VStringTokenizer::SetText(const char* text) {
  // Given the tokenizer's own text, this skips the assignment and just starts over from the
  // beginning.
  if (text != m_text.CString()) m_text = text;
  m_position = 0;
  m_tokenLength = 0;
}

bool VStringTokenizer::NextToken(VString& out) {
  if (!HasMoreTokens()) return false;
  m_tokenLength = TokenLengthAt(m_position);
  out.Assign(m_text.CString() + m_position, m_tokenLength);
  // After a last token with no delimiter behind it, the position is one past the length, which
  // HasMoreTokens also treats as the end.
  m_position += m_tokenLength + 1;
  return true;
}

VString* VStringTokenizer::NextTokenString() {
  // Checked before NewString, so no string is taken when the text is used up. Otherwise the caller
  // owns the returned reference and must release it.
  if (!HasMoreTokens()) return nullptr;
  VString* token = VString::NewString();
  NextToken(*token);
  return token;
}

}  // namespace VFoundation
