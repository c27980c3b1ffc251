// Fonts of the toolkit: the list of installed faces (VFontManager), VFont (a face asked for,
// the face really used after the fallback rule, a cell height, a baseline angle and a
// weight, with a platform font made from them) and VBitmapFont, whose glyphs are rectangles
// of one image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "foundation/media/geometry.h"

namespace VFoundation {
class VImage;
class VXMLFile;
}  // namespace VFoundation

namespace platform::gui {
class TextFont;
}

namespace VApplication {

namespace VFontManager {

// One installed face.
class VFontReference : public VFoundation::VObject {
  VDECLARE_CLASS(VFontReference)
  explicit VFontReference(VFoundation::VClass* cls = nullptr);
  VFontReference(const VFontReference&) = delete;
  VFontReference& operator=(const VFontReference&) = delete;

  VFoundation::VString m_fullName;
  VFoundation::VString m_faceName;
};

// Where the face names come from. A source a test installs gives every installed face of its
// machine at once; without one the platform is asked about each face as it is named
// (fontconfig families and their metric aliases, each asked once per process).
using FaceSource = std::function<std::vector<std::string>()>;
void SetFaceSource(FaceSource source);

// Creates the list when missing and empties it; then fills it from the source, or, without
// one, enters the default font's face ("Arial") when it is installed.
void EnumerateFonts();
// True when the face is installed: an entry's face name equals it exactly (case-sensitive).
// Builds the list first when there is none; without a source, a face not in the list is asked
// of the platform once and entered when installed.
bool FontExists(const VFoundation::VString& face);
// Releases the list.
void FreeFontLists();
// Entries in the list (0 without a list).
int32_t FontCount();

}  // namespace VFontManager

class VFont : public VFoundation::VObject {
  VDECLARE_CLASS(VFont)
  static constexpr int32_t kDefaultSize = 14;
  static constexpr int32_t kWeightNormal = 0;
  static constexpr int32_t kWeightBold = 1;

  // The default font: Arial, 14, angle 0, normal.
  explicit VFont(VFoundation::VClass* cls = nullptr);
  // Copies name, face, size, angle and weight; the platform font is made again only when
  // the name is an installed face.
  VFont(const VFont& other);
  VFont& operator=(const VFont&) = delete;
  ~VFont() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file) override;
  VFoundation::VObject* Copy() override;
  virtual int32_t GetSize();
  virtual double GetBaselineAngle();

  // Chooses the face (the fallback rule) and makes the platform font; true when one was
  // made. Size 0 means 14.
  bool SetFont(const VFoundation::VString& face, int32_t size, double angle, int32_t weight);
  // Arial, 14, angle 0, normal; the arguments are not used.
  void SetDefault(int32_t size = 0, int32_t unused = 0);
  // "%s,%li,%.1lf,%s": name, size, angle, "bold" or "normal". The caller owns the string.
  VFoundation::VString* GetFontString();
  void SetFromString(const VFoundation::VString& text);

  const VFoundation::VString& GetName() const { return m_name; }
  const VFoundation::VString& GetFace() const { return m_face; }
  int32_t GetWeight() const { return m_weight; }
  // The angle as the windowing layer's escapement: tenths of a degree, truncated.
  int32_t GetEscapement() const;
  // The platform font (null when none was made).
  const platform::gui::TextFont* GetTextFont() const { return m_textFont.get(); }

  // The shared default font (not retained for the caller); reset to the default whenever it
  // holds no platform font.
  static VFont* GetDefaultFont();
  static void FreeDefaultFont();

 private:
  VFoundation::VString m_name;
  VFoundation::VString m_face;
  int32_t m_size;
  std::unique_ptr<platform::gui::TextFont> m_textFont;
  double m_angle;
  int32_t m_weight;
};

class VBitmapFont : public VFont {
  VDECLARE_CLASS(VBitmapFont)
  explicit VBitmapFont(VFoundation::VClass* cls = nullptr);
  VBitmapFont(const VBitmapFont&) = delete;
  VBitmapFont& operator=(const VBitmapFont&) = delete;
  ~VBitmapFont() override;

  VFoundation::VImage* GetGlyphImage() const { return m_glyphImage; }
  // Retains the image; the glyphs of first..last are (offset, 0, width, size).
  void SetGlyphImage(VFoundation::VImage* image);
  void SetCharacterRange(uint8_t first, uint8_t last);
  void SetGlyph(uint8_t character, int32_t offset, int32_t width);

  // The glyph's rectangle; a character outside the range gives the space's.
  VFoundation::SRect GetCharRect(uint8_t character);
  // The glyph's width; a character outside the range throws "tried to get bad character
  // from font".
  int32_t GetCharWidth(uint8_t character);
  int32_t GetStringWidth(const char* text);
  int32_t GetStringWidth(const VFoundation::VString& text);
  VFoundation::SSize GetTextExtent(const char* text);
  VFoundation::SSize GetTextExtent(const VFoundation::VString& text);

 private:
  VFoundation::VObjectRef<VFoundation::VImage> m_glyphImage;
  uint8_t m_first;
  uint8_t m_last;
  int32_t m_offsets[256];
  int32_t m_widths[256];
};

}  // namespace VApplication
