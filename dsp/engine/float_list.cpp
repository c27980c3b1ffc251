#include "dsp/engine/float_list.h"

#include <cfloat>
#include <charconv>
#include <cmath>

#include "dsp/engine/list_text.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

namespace {

constexpr const char* kVectorElement = "vector";

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Reads the list's numbers one after another from a text.
class ListCursor : public ListTextCursor {
 public:
  using ListTextCursor::ListTextCursor;

  // The next number, skipping the blanks before it and the separator after it; false when
  // the text holds no further number.
  bool Next(float& value) noexcept {
    SkipBlanks();
    // Scan the number's extent: [sign] digits [. digits] [e [sign] digits].
    size_t p = m_pos;
    const size_t signEnd = p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-') ? p + 1 : p;
    p = signEnd;
    size_t digits = 0;
    while (p < m_text.size() && IsDigit(m_text[p])) ++p, ++digits;
    if (p < m_text.size() && m_text[p] == '.') {
      ++p;
      while (p < m_text.size() && IsDigit(m_text[p])) ++p, ++digits;
    }
    if (digits == 0) return false;
    if (p < m_text.size() && (m_text[p] == 'e' || m_text[p] == 'E')) {
      size_t e = p + 1;
      if (e < m_text.size() && (m_text[e] == '+' || m_text[e] == '-')) ++e;
      if (e < m_text.size() && IsDigit(m_text[e])) {
        while (e < m_text.size() && IsDigit(m_text[e])) ++e;
        p = e;
      }
    }
    // from_chars reads in the "C" form whatever the locale; it takes no '+'.
    const char* first = m_text.data() + (m_text[m_pos] == '+' ? m_pos + 1 : m_pos);
    double d = 0.0;
    const auto result = std::from_chars(first, m_text.data() + p, d, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
      // Too small for a double reads as 0; too large fails as beyond the float range.
      const std::string_view mantissa(first, static_cast<size_t>(m_text.data() + p - first));
      if (mantissa.find_first_of("eE") == std::string_view::npos) return false;
      const size_t ePos = mantissa.find_first_of("eE");
      if (ePos + 1 >= mantissa.size() || mantissa[ePos + 1] != '-') return false;
      d = 0.0;
    } else if (result.ec != std::errc() || result.ptr != m_text.data() + p) {
      return false;
    }
    if (!(std::fabs(d) <= static_cast<double>(FLT_MAX))) return false;
    value = static_cast<float>(d);
    FinishValue(p);
    return true;
  }
};

}  // namespace

void WriteFloatList(const VFoundation::VArray1<float>& values, std::string& text) {
  char buffer[32];
  for (int32_t i = 0; i < values.Count(); ++i) {
    if (i > 0) text += ", ";
    // The "%g" form with six significant digits, in the "C" form whatever the locale.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(values[i]),
                      std::chars_format::general, 6);
    text.append(buffer, result.ptr);
  }
}

int32_t ReadFloatList(VFoundation::VArray1<float>& values, std::string_view text) {
  ListCursor cursor(text);
  int32_t stored = 0;
  float value = 0.0f;
  while (stored < values.Count() && cursor.Next(value)) values[stored++] = value;
  return stored;
}

bool ReadFloatListAppend(VFoundation::VArray1<float>& values, std::string_view text) {
  // Count first, so the array is sized once.
  int32_t count = 0;
  float value = 0.0f;
  for (ListCursor counter(text); counter.Next(value);) ++count;
  if (!values.SetSize(count)) {
    values.SetSize(0);
    return false;
  }
  ReadFloatList(values, text);
  return true;
}

bool SerializeFloatVector(const char* name, VFoundation::VArray1<float>& values,
                          VFoundation::VXMLFile& xml, bool fixedSize) {
  if (xml.IsWriting()) {
    if (!xml.EnterNamedChild(kVectorElement, name)) return false;
    bool ok = true;
    if (values.Count() > 0) {
      std::string text;
      WriteFloatList(values, text);
      ok = xml.EnterText() && xml.SetText(text.c_str());
      if (ok) xml.EnterParent();
    }
    xml.EnterParent();
    return ok;
  }
  if (!xml.EnterNamedChild(kVectorElement, name)) return false;
  const char* text = nullptr;
  if (xml.EnterText()) {
    if (!xml.GetText(&text)) text = nullptr;
    xml.EnterParent();
  }
  xml.EnterParent();
  const std::string_view view = text ? std::string_view(text) : std::string_view();
  if (fixedSize) {
    ReadFloatList(values, view);
    return true;
  }
  return ReadFloatListAppend(values, view);
}

}  // namespace VDSP
