// Text for the GUI toolkit: pango fonts sized by their cell height, measuring, the UTF-8 rule
// every drawn text follows, and the face list of the machine (fontconfig families plus the
// metric aliases that fontconfig binds to installed families).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The drawing libraries' own type names, declared ahead so that this header needs none of
// their headers.
// NOLINTBEGIN(bugprone-reserved-identifier, readability-identifier-naming)
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoContext PangoContext;
// NOLINTEND(bugprone-reserved-identifier, readability-identifier-naming)

namespace platform::gui {

// Texts longer than this many bytes are drawn and measured by their first this-many bytes.
constexpr size_t kMaxTextBytes = 4096;

// The text cut to kMaxTextBytes with every byte that does not belong to a valid UTF-8
// sequence (a sequence cut by the limit included) replaced by U+FFFD. Null gives "".
std::string SanitizeText(const char* text);

struct TextExtent {
  int32_t width = 0;
  int32_t height = 0;
};

class TextFont {
 public:
  // A font of the family whose character cell (ascent plus descent) is cellHeight pixels,
  // weight 400 or 700, its baseline turned counterclockwise by angleDegrees. A cell height
  // below 1 counts as 1.
  static std::unique_ptr<TextFont> Create(const char* family, int32_t cellHeight,
                                          double angleDegrees, bool bold);
  ~TextFont();
  TextFont(const TextFont&) = delete;
  TextFont& operator=(const TextFont&) = delete;

  // Width and height of the text's logical extent (height: the cell height of the font).
  TextExtent Measure(const char* text) const;
  double AngleDegrees() const { return m_angle; }
  int32_t CellHeight() const { return m_cellHeight; }
  const PangoFontDescription* Description() const { return m_description; }

 private:
  TextFont(PangoFontDescription* description, int32_t cellHeight, double angle);
  PangoFontDescription* m_description;
  int32_t m_cellHeight;
  double m_angle;
};

// The face names installed on the machine: every fontconfig family, plus "Arial" and
// "Helvetica" when "Liberation Sans" is installed and "Courier New" when "Liberation Mono"
// is (fontconfig maps those names to them).
std::vector<std::string> InstalledFaceNames();

// Whether the face is installed by the rule of InstalledFaceNames (a fontconfig family of
// exactly that name, or a metric alias whose family is installed), asked of fontconfig for
// that face alone: no list of every font is made. Each face is asked once per process and the
// answer kept (fonts installed while the process runs are not seen). Any thread.
bool FaceInstalled(const std::string& face);

// Gives a pango context the font options that every text of the toolkit is laid out with
// (greyscale antialiasing, no hinting of metrics), so measuring and drawing agree.
void ConfigureTextContext(PangoContext* context);

}  // namespace platform::gui
