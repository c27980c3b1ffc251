// The walk over a stored list's text that the float, integer and flag lists share: blanks are
// skipped around each value, and one character of any kind separates values.
#pragma once

#include <cstddef>
#include <string_view>

namespace VDSP {

class ListTextCursor {
 public:
  explicit ListTextCursor(std::string_view text) : m_text(text) {}

 protected:
  static bool IsBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  }
  void SkipBlanks() noexcept {
    while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) ++m_pos;
  }
  // After a value ends at `end`: the blanks and the separator after it, whatever it is.
  void FinishValue(size_t end) noexcept {
    m_pos = end;
    SkipBlanks();
    if (m_pos < m_text.size()) ++m_pos;
  }

  std::string_view m_text;
  size_t m_pos = 0;
};

}  // namespace VDSP
