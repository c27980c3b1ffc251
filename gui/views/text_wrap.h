// Breaking a text into lines no wider than a given width, for the boxes that show a message
// whole (the message dialogs, the editor's failure panel): the text's own lines, each broken
// at blanks into runs of whole words; a word wider than a line alone is broken between its
// characters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VCtrl {

// The width of a text in pixels.
using TextMeasure = std::function<int32_t(const std::string&)>;

// The text's width in the toolkit's default font (7 pixels a byte when there is none).
int32_t DefaultFontTextWidth(const std::string& text);

// The lines of the text, each at most `width` wide by `measure` (a line of one character
// stays whatever its width); an empty text gives no line, an empty line of it an empty line.
std::vector<std::string> WrapText(const std::string& text, int32_t width,
                                  const TextMeasure& measure = DefaultFontTextWidth);

}  // namespace VCtrl
