/*
 * Converts integer and flag arrays to and from comma-separated text and stores that text in an XML
 * element. The exported functions only fix the element type; the templates do the work.
 * SerializeList takes its direction from the document's mode: writing goes through WriteList,
 * reading through ReadList or ReadListAppend, which both pull values from an IntCursor. Flags
 * travel as integers, and FromInt turns them back when they are stored.
 */
#include "dsp/engine/value_lists.h"

#include <charconv>

#include <type_traits>

#include "dsp/engine/list_text.h"
#include "dsp/engine/vector_element.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

namespace {

// Reads the list's integers one after another from a text.
class IntCursor : public ListTextCursor {
 public:
  using ListTextCursor::ListTextCursor;

  // The next integer, skipping the blanks before it and the separator after it; false when
  // the text holds no further integer that fits 32 bits.
  bool Next(int32_t& value) noexcept {
    SkipBlanks();
    if (m_pos >= m_text.size()) return false;
    // from_chars takes no '+'.
    size_t first = m_pos;
    if (m_text[first] == '+') {
      ++first;
      // from_chars accepts a '-' itself, so without this test "+-5" would read as -5.
      if (first < m_text.size() && m_text[first] == '-') return false;
    }
    int32_t parsed = 0;
    const char* end = m_text.data() + m_text.size();
    const auto result = std::from_chars(m_text.data() + first, end, parsed, 10);
    // Covers both missing digits and overflow. The value stays untouched and the cursor does not
    // pass the item, so another call fails again.
    if (result.ec != std::errc()) return false;
    value = parsed;
    FinishValue(static_cast<size_t>(result.ptr - m_text.data()));
    return true;
  }
};

template <class T>
T FromInt(int32_t v) {
  if constexpr (std::is_same_v<T, bool>) {
    return v != 0;
  } else {
    return v;
  }
}

template <class T>
void WriteList(const VFoundation::VArray1<T>& values, std::string& text) {
  char buffer[16];
  for (int32_t i = 0; i < values.Count(); ++i) {
    if (i > 0) text += ", ";
    // The bool overload of to_chars is deleted, hence the cast. The longest result, -2147483648,
    // has 11 characters, so the buffer cannot run out.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<int32_t>(values[i]));
    text.append(buffer, result.ptr);
  }
}

// Stops at whichever ends first: with three elements, "7, 8" sets two, returns 2 and leaves the
// third alone.
template <class T>
int32_t ReadList(VFoundation::VArray1<T>& values, std::string_view text) {
  IntCursor cursor(text);
  int32_t stored = 0;
  int32_t value = 0;
  while (stored < values.Count() && cursor.Next(value)) values[stored++] = FromInt<T>(value);
  return stored;
}

template <class T>
bool ReadListAppend(VFoundation::VArray1<T>& values, std::string_view text) {
  // Count first, so the array is sized once.
  int32_t count = 0;
  int32_t value = 0;
  // Counting uses the same parser as the filling pass, so the two agree: "4, 5, x, 6" counts 2 and
  // the 6 is not reached.
  for (IntCursor counter(text); counter.Next(value);) ++count;
  if (!values.SetSize(count)) {
    values.SetSize(0);
    return false;
  }
  ReadList(values, text);
  return true;
}

template <class T>
bool SerializeList(const char* key, VFoundation::VArray1<T>& values, VFoundation::VXMLFile& xml,
                   bool fixedSize) {
  if (xml.IsWriting()) {
    std::string text;
    WriteList(values, text);
    return WriteVectorElement(xml, key, text);
  }
  std::string_view text;
  if (!ReadVectorElement(xml, key, text)) return false;
  if (fixedSize) {
    // Fewer values than elements, or none, still counts as success; the stored count is dropped.
    ReadList(values, text);
    return true;
  }
  return ReadListAppend(values, text);
}

}  // namespace

void WriteIntList(const VFoundation::VArray1<int32_t>& values, std::string& text) {
  WriteList(values, text);
}
void WriteBoolList(const VFoundation::VArray1<bool>& values, std::string& text) {
  WriteList(values, text);
}
int32_t ReadIntList(VFoundation::VArray1<int32_t>& values, std::string_view text) {
  return ReadList(values, text);
}
int32_t ReadBoolList(VFoundation::VArray1<bool>& values, std::string_view text) {
  return ReadList(values, text);
}
bool ReadIntListAppend(VFoundation::VArray1<int32_t>& values, std::string_view text) {
  return ReadListAppend(values, text);
}
bool ReadBoolListAppend(VFoundation::VArray1<bool>& values, std::string_view text) {
  return ReadListAppend(values, text);
}
bool SerializeIntVector(const char* key, VFoundation::VArray1<int32_t>& values,
                        VFoundation::VXMLFile& xml, bool fixedSize) {
  return SerializeList(key, values, xml, fixedSize);
}
bool SerializeBoolVector(const char* key, VFoundation::VArray1<bool>& values,
                         VFoundation::VXMLFile& xml, bool fixedSize) {
  return SerializeList(key, values, xml, fixedSize);
}

}  // namespace VDSP
