// VString: the foundation's text object (an 8-bit, NUL-terminated buffer inside a
// reference-counted object), its recycling pool, its path operations, the free C-string
// helpers beside it, and VStringTokenizer.
//
// Paths use '/' as their separator. Path operations accept both '/' and '\' wherever they
// look for a separator, and insert '/' when they join components.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"

namespace VFoundation {

class IAIFile;
class VObjectArray;
class VCriticalSection;

class VString : public VObject {
  VDECLARE_CLASS(VString)

  // The character that joins path components.
  static constexpr char kPathSeparator = '/';

  VString();
  VString(const char* text);  // NOLINT: implicit on purpose (texts pass as strings)
  VString(const VString& other);
  VString(const char* text, uint32_t n);
  ~VString() override;

  // --- VObject ---
  // The last reference of a string outside the pool puts it into the pool (one try of the
  // pool lock, never a wait); otherwise the base Release.
  int32_t Release() override;
  VObject* Copy() override;
  bool SerializeBinary(IAIFile* file) override;
  // Writing: a text of at most 10 characters as the attribute "string" of the current
  // element, a longer one as the element's text. Element text loses leading, trailing and
  // repeated blanks when it is read, so a longer text holding such blanks goes into the
  // attribute too. Reading: the attribute "string" when present, else the element's text,
  // else the empty text.
  bool SerializeAsXML(VXMLFile* file) override;
  VString Description() override;
  bool IsEqual(VObject* other) override;

  // --- comparisons (virtual, in this order) ---
  virtual bool IsEqualToCString(const char* text) const;
  virtual bool IsEqualToString(const VString& other) const;
  virtual bool IsNotEqualToCString(const char* text) const;
  virtual bool IsNotEqualToString(const VString& other) const;
  virtual bool IsLessThanCString(const char* text) const;
  virtual bool IsLessThanString(const VString& other) const;
  virtual bool IsEmpty() const;

  // --- pool (the class's create function, Create, is NewString) ---
  static VString* NewString();  // an empty string, from the pool when possible
  static VString* StringWithCString(const char* text);
  static void InitPool();                  // class-initialise: makes the pool and its lock
  static void DestroyPool();               // class-uninitialise: frees pool, lock, empty string
  static void DrainPool();                 // empties the pool and keeps it
  static int32_t PoolCount();              // strings waiting in the pool (0 without a pool)
  static VCriticalSection* GetPoolLock();  // the pool's lock (not retained), or null
  static const VString& EmptyString();
  bool IsPooled() const { return m_pooled; }

  // --- buffer ---
  const char* CString() const { return m_buffer ? m_buffer : ""; }
  uint32_t Length() const { return m_length; }
  uint32_t Capacity() const { return m_capacity; }
  void ClearWithCapacity(uint32_t n);
  void GrowCapacity(uint32_t n);

  // --- assignment ---
  VString& operator=(const char* text);
  VString& operator=(const VString& other);
  VString& operator=(char c);
  VString& Assign(const char* text, uint32_t n);
  VString& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  VString& SetInt(int32_t value);
  VString& SetDouble(double value);

  // --- appending ---
  VString& Append(const char* text);
  VString& operator+=(const char* text) { return Append(text); }
  VString& operator+=(const VString& other);
  VString& AppendChar(char c);
  VString& operator+=(char c) { return AppendChar(c); }
  VString& AppendInt(int32_t value);
  VString& AppendFloat(float value);
  VString& operator+=(VObject* object);
  // Inserts '.' unless the extension starts with one; null appends nothing.
  VString& AppendPathExtension(const char* extension);
  // Inserts '/' when the string is not empty, does not end in a separator and the
  // component does not start with one; null appends nothing.
  VString& AppendPathComponent(const char* component);
  VString& AppendPathComponent(const VString& component);

  // --- reading and searching ---
  char CharacterAtIndex(uint32_t index) const;
  int32_t IndexOfChar(char c) const;
  int32_t IndexOfString(const VString& other) const;
  bool HasPrefix(const char* prefix, VString& rest) const;
  // Ends with '.' and the extension (false for null or an extension not shorter than the
  // string).
  bool HasPathExtension(const char* extension, bool ignoreCase) const;
  // A '.' occurs in the last path component.
  bool HasPathExtension() const;
  // 0 without text; strtol clamped to 32 bits, or with rounding the nearest integer
  // (halves upward) of the decimal number.
  int32_t IntValue(bool rounding = false) const;
  // The decimal number of the text (VParseDecimal: a decimal point whatever the locale).
  double DoubleValue() const;

  // --- changing in place ---
  void ToUpper();
  static char CharToUpper(char c);
  void RemoveWhitespace();
  // Cuts at the last '.' of the last path component unless it begins the component.
  void DeletePathExtension();
  // Cuts at the last separator; a separator at the very start (the root) stays.
  void DeleteLastPathComponent();

  // --- substrings ---
  VString Left(uint32_t n) const;
  void GetLeft(uint32_t n, VString& out) const;
  VString Right(uint32_t n) const;
  void GetRight(uint32_t n, VString& out) const;
  // The part after the last '.' of the last path component; empty when there is none.
  VString PathExtension() const;
  // The part after the last separator; the whole string when there is none.
  VString LastPathComponent() const;
  void GetLastPathComponent(VString& out) const;
  // The part before the last separator; the separator stays when it is the root ("/x" gives
  // "/") or follows a drive ("C:\x" gives "C:\"); empty when there is no separator.
  VString DirectoryPath() const;
  void GetDirectoryPath(VString& out) const;

 private:
  // Replaces the text with n bytes from src; src may point into this string's buffer.
  void SetBytes(const char* src, uint32_t n);
  // Appends n bytes from src; src may point into this string's buffer.
  void AppendBytes(const char* src, uint32_t n);
  // Index of the last path separator ('/' or '\'), or -1.
  int32_t LastSeparatorIndex() const;
  // Index where the last path component begins.
  uint32_t LastComponentStart() const;

  char* m_buffer = nullptr;
  uint32_t m_length = 0;
  uint32_t m_capacity = 0;
  bool m_pooled = false;
};

VString operator+(const VString& left, const char* right);

// --- free C-string functions ---
// Null texts count as empty everywhere.
uint32_t VStrLen(const char* text);
// A new heap copy of the text (an empty one for null), given back with std::free; null only
// when memory cannot be had.
char* VStrDup(const char* text);
int VStrCaseCmp(const char* a, const char* b);
int VStrNCaseCmp(const char* a, const char* b, uint32_t n);
int32_t VFindLastChar(const char* bytes, char c, uint32_t n);
int32_t VIndexOfSuffix(const char* suffix, const char* text);
bool VHasPathExtension(const char* path, const char* extension, bool ignoreCase);
bool VHasAnyPathExtension(const char* path);
// Appends a component to the path held in buffer (size bytes, NUL-terminated), inserting a
// separator as AppendPathComponent does; the result is cut to fit. False when cut or when
// the buffer is unusable.
bool VAppendPathComponent(char* buffer, uint32_t size, const char* component);

// Splits a text at delimiter characters. A token is the longest run without a delimiter
// starting at the current position; it may be empty. No token follows a final delimiter.
class VStringTokenizer : public VObject {
  VDECLARE_CLASS(VStringTokenizer)  // Create answers null: a tokenizer is not made by name

  VStringTokenizer(const char* text, char delimiter);
  VStringTokenizer(const VString& text, const VString& delimiters);
  ~VStringTokenizer() override;

  virtual int32_t CountTokens();
  virtual bool HasMoreTokens();
  virtual void SetDelimiter(char delimiter);
  virtual void SetDelimiters(const VString& delimiters);
  virtual void SetText(const VString& text);
  virtual void SetText(const char* text);
  virtual bool NextToken(VString& out);
  virtual VString* NextTokenString();

  int32_t TokenCount() const { return m_tokenCount; }

 private:
  // Length of the token starting at pos (pos below the text's length).
  uint32_t TokenLengthAt(uint32_t pos) const;

  int32_t m_tokenCount = 0;
  uint32_t m_position = 0;
  uint32_t m_tokenLength = 0;
  VString m_text;
  VString m_delimiters;
};

}  // namespace VFoundation
