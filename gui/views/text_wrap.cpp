#include "gui/views/text_wrap.h"

#include "gui/toolkit/font.h"
#include "platform/gui/text.h"

namespace VCtrl {

namespace {

// The length of the UTF-8 character that starts at `at`.
size_t CharacterLength(const std::string& text, size_t at) {
  size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) ++end;
  return end - at;
}

// Appends the word's pieces, each at most `width` wide, to the lines; the last piece stays
// open in `line` for the words after it.
void BreakWord(const std::string& word, int32_t width, const TextMeasure& measure,
               std::vector<std::string>* lines, std::string* line) {
  for (size_t at = 0; at < word.size();) {
    const size_t length = CharacterLength(word, at);
    const std::string longer = *line + word.substr(at, length);
    if (!line->empty() && measure(longer) > width) {
      // A line that ends before the word's first piece ends at the word before, not at the
      // blank between them.
      if (line->back() == ' ') line->pop_back();
      lines->push_back(*line);
      line->clear();
      continue;
    }
    *line = longer;
    at += length;
  }
}

void WrapLine(const std::string& text, int32_t width, const TextMeasure& measure,
              std::vector<std::string>* lines) {
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    const size_t blank = text.find(' ', start);
    const size_t end = blank == std::string::npos ? text.size() : blank;
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    std::string joined = line;
    if (!joined.empty()) joined += ' ';
    joined += word;
    if (measure(joined) <= width) {
      line = joined;
    } else if (measure(word) <= width) {
      lines->push_back(line);
      line = word;
    } else {
      if (!line.empty()) line += " ";
      BreakWord(word, width, measure, lines, &line);
    }
  }
  lines->push_back(line);
}

}  // namespace

int32_t DefaultFontTextWidth(const std::string& text) {
  VApplication::VFont* font = VApplication::VFont::GetDefaultFont();
  if (font != nullptr && font->GetTextFont() != nullptr) {
    return font->GetTextFont()->Measure(text.c_str()).width;
  }
  return static_cast<int32_t>(text.size()) * 7;
}

std::vector<std::string> WrapText(const std::string& text, int32_t width,
                                  const TextMeasure& measure) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    WrapLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start), width,
             measure, &lines);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace VCtrl
