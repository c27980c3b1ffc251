/*
 * Keeps the list of known font faces and builds fonts from it. A face request goes to
 * VFont::SetFont, which asks VFontManager::FontExists, walks the fallback faces when the answer is
 * no, and makes a platform font from the result. FontExists builds the global list on first use
 * and, without an installed source, adds faces as they are asked for. The list and the shared
 * default font are plain globals without locking, each freed by its own function and built again
 * on the next use. VBitmapFont measures text from per-character tables and does not use the
 * platform font for that.
 */
#include "gui/toolkit/font.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "foundation/core/exception.h"
#include "foundation/core/object_array.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "platform/gui/text.h"

namespace VApplication {

namespace VFontManager {

VIMPLEMENT_CLASS_GETTER(VFontReference, "VFontReference", VFoundation::VObject, nullptr, nullptr)
VFoundation::VObject* VFontReference::Create() { return new VFontReference(); }

VFontReference::VFontReference(VFoundation::VClass* cls)
    : VFoundation::VObject(cls ? cls : GetClass()) {}

namespace {

VFoundation::VObjectArrayTmpl<VFontReference>* g_fontList = nullptr;

// The face every default font asks for first.
constexpr const char* kDefaultFace = "Arial";

// A function-local static is constructed on first use, so a source can be set before this file's
// other globals are initialised.
FaceSource& Source() {
  static FaceSource source;
  return source;
}

}  // namespace

// Changing the source leaves an existing list as it is: entries made earlier stay until
// EnumerateFonts or FreeFontLists runs.
void SetFaceSource(FaceSource source) { Source() = std::move(source); }

namespace {

void AddFace(const char* name) {
  // The new reference starts with one count held here. The list keeps its own, so the Release
  // below leaves the list as the sole owner. g_fontList must already exist.
  auto* reference = new VFontReference();
  reference->m_fullName = name;
  reference->m_faceName = name;
  g_fontList->AddObject(reference);
  reference->Release();
}

bool Listed(const VFoundation::VString& face) {
  const int32_t count = g_fontList->Count();
  for (int32_t i = 0; i < count; ++i) {
    // The cast holds because AddFace is the one place that puts objects into the list.
    auto* reference = static_cast<VFontReference*>(g_fontList->VObjectContainer::ObjectAtIndex(i));
    if (reference->m_faceName.IsEqualToString(face)) return true;
  }
  return false;
}

}  // namespace

// A source installed by a test gives the whole list. The machine's faces are asked one at a
// time instead, as they are named (listing every font of a machine is slow), starting with the
// default font's face; the platform keeps each answer for the process.
void EnumerateFonts() {
  if (g_fontList == nullptr) g_fontList = new VFoundation::VObjectArrayTmpl<VFontReference>();
  g_fontList->RemoveAllObjects();
  if (Source()) {
    for (const std::string& name : Source()()) AddFace(name.c_str());
  } else if (platform::gui::FaceInstalled(kDefaultFace)) {
    AddFace(kDefaultFace);
  }
}

bool FontExists(const VFoundation::VString& face) {
  if (g_fontList == nullptr) EnumerateFonts();
  if (g_fontList == nullptr) return false;
  if (Listed(face)) return true;
  // With a source the list is already complete, so a face missing from it is not installed and the
  // platform is not asked.
  if (Source()) return false;
  // The platform keeps each answer, a missing face's too.
  if (!platform::gui::FaceInstalled(face.CString())) return false;
  AddFace(face.CString());
  return true;
}

// Safe to call without a list. Clearing the pointer makes the next FontExists build a new one.
void FreeFontLists() {
  if (g_fontList != nullptr) g_fontList->Release();
  g_fontList = nullptr;
}

int32_t FontCount() { return g_fontList ? g_fontList->Count() : 0; }

}  // namespace VFontManager

// --- VFont ---

namespace {

VFont* g_defaultFont = nullptr;

constexpr const char* kFallbackFaces[] = {"Arial", "Helvetica", "Monaco", "Verdana"};
constexpr const char* kLastResortFace = "Courier New";
constexpr int32_t kFontStringBytes = 500;

}  // namespace

VIMPLEMENT_CLASS(VFont, VFoundation::VObject)

VFont::VFont(VFoundation::VClass* cls)
    : VFoundation::VObject(cls ? cls : GetClass()),
      m_size(0),
      m_angle(0.0),
      m_weight(kWeightNormal) {
  SetDefault();
}

// The class is given explicitly: a copy of any font is a plain VFont.
// NOLINTNEXTLINE(bugprone-copy-constructor-init)
VFont::VFont(const VFont& other)
    : VFoundation::VObject(GetClass()),
      m_name(other.m_name),
      m_face(other.m_face),
      m_size(other.m_size),
      m_angle(other.m_angle),
      m_weight(other.m_weight) {
  // The platform font cannot be shared because it is held by a unique_ptr, so it is made again.
  // For a name that is not installed the copied face is kept and GetTextFont returns null, instead
  // of SetFont choosing a fallback anew.
  if (VFontManager::FontExists(m_name)) SetFont(m_name, m_size, m_angle, m_weight);
}

VFont::~VFont() = default;

VFoundation::VObject* VFont::Copy() { return new VFont(*this); }

int32_t VFont::GetSize() { return m_size; }

double VFont::GetBaselineAngle() { return m_angle; }

// The cast cuts toward zero: 12.34 degrees gives 123, and -0.05 gives 0.
int32_t VFont::GetEscapement() const { return static_cast<int32_t>(m_angle * 10.0); }

// m_name keeps the face asked for and m_face the one used. With Arial installed, asking for a
// missing "Foo" at size 0 leaves name "Foo", face "Arial" and size 14. A fallback still counts as
// success; false means that the platform made no font.
bool VFont::SetFont(const VFoundation::VString& face, int32_t size, double angle, int32_t weight) {
  m_name = face;
  VFoundation::VString chosen(face);
  if (size == 0) size = kDefaultSize;
  if (!VFontManager::FontExists(chosen)) {
    // Set before the loop so that it stands when none of the fallbacks is installed. It is not
    // checked itself.
    chosen = kLastResortFace;
    for (const char* fallback : kFallbackFaces) {
      if (VFontManager::FontExists(VFoundation::VString(fallback))) {
        chosen = fallback;
        break;
      }
    }
  }
  // The old platform font goes before the fields change, so a failed Create leaves null and not a
  // font that disagrees with them.
  m_textFont.reset();
  m_face = chosen;
  m_size = size;
  m_angle = angle;
  m_weight = weight;
  // The escapement is whole tenths of a degree, as the font is really made.
  m_textFont = platform::gui::TextFont::Create(m_face.CString(), m_size, GetEscapement() / 10.0,
                                               weight == kWeightBold);
  return m_textFont != nullptr;
}

void VFont::SetDefault(int32_t /*size*/, int32_t /*unused*/) {
  m_textFont.reset();
  SetFont(VFoundation::VString("Arial"), kDefaultSize, 0.0, kWeightNormal);
}

// The default font gives "Arial,14,0.0,normal". The name asked for is written, not the fallback
// face, so that reading it on another machine can still find the wanted face. The angle is rounded
// to one decimal.
VFoundation::VString* VFont::GetFontString() {
  char buffer[kFontStringBytes] = {};
  VFoundation::VSPrintf(buffer, sizeof buffer, "%s,%li,%.1lf,%s", m_name.CString(),
                        static_cast<long>(m_size), m_angle,
                        m_weight == kWeightBold ? "bold" : "normal");
  return VFoundation::VString::StringWithCString(buffer);
}

// Splits at the first three commas; missing pieces stay empty and read as size 0, angle 0 and
// normal weight. "Verdana,12" therefore gives Verdana at 12, level and normal, if it is installed.
void VFont::SetFromString(const VFoundation::VString& text) {
  std::string pieces[4];
  const std::string whole = text.CString();
  size_t start = 0;
  for (int piece = 0; piece < 4; ++piece) {
    if (start > whole.size()) break;
    const size_t comma = whole.find(',', start);
    // After a trailing comma start equals the length, where substr still returns an empty piece;
    // beyond the length it would throw.
    pieces[piece] =
        whole.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const VFoundation::VString name(pieces[0].c_str());
  // Text without a number gives 0, which SetFont turns into the default size, as it does for a
  // negative size set to 0 below.
  int32_t size = static_cast<int32_t>(std::strtol(pieces[1].c_str(), nullptr, 10));
  if (size < 0) size = 0;
  const double angle = std::strtod(pieces[2].c_str(), nullptr);
  const int32_t weight = pieces[3] == "bold" ? kWeightBold : kWeightNormal;
  if (VFontManager::FontExists(name)) {
    SetFont(name, size, angle, weight);
  } else {
    // No fallback search happens for a missing face: name, face and size are recorded, while the
    // platform font, angle and weight stay as they were.
    m_name = name;
    m_face = name;
    m_size = size;
  }
}

// Returns false after writing and true after reading.
bool VFont::SerializeAsXML(VFoundation::VXMLFile* file) {
  VFoundation::VObject::SerializeAsXML(file);
  if (file->IsWriting()) {
    // Zero values are left out. The reading half takes a missing angle as 0 and a missing weight
    // as normal, so both survive the round trip.
    if (m_size != 0) file->SetIntAttribute("vSize", m_size);
    file->SetStringAttribute("fontName", m_name);
    if (m_angle != 0.0) file->SetDoubleAttribute("baselineAngle", m_angle);
    if (m_weight != 0) {
      file->SetCStringAttribute("weight", m_weight == kWeightBold ? "bold" : "normal");
    }
    return false;
  }
  double angle = 0.0;
  if (!file->GetDoubleAttribute("baselineAngle", &angle)) angle = 0.0;
  const char* weightText = nullptr;
  const int32_t weight = file->GetCStringAttribute("weight", &weightText) && weightText &&
                                 std::string(weightText) == "bold"
                             ? kWeightBold
                             : kWeightNormal;
  VFoundation::VString name;
  int32_t size = 0;
  const bool hasName = file->GetStringAttribute("fontName", &name);
  const bool hasSize = file->GetIntAttribute("vSize", &size);
  // A font is made only when name and size are both present. A name alone is recorded without
  // making one, a size alone resets to the default font, and with neither the object keeps its
  // state.
  if (hasName && hasSize) {
    SetFont(name, size, angle, weight);
  } else if (hasName) {
    m_name = name;
    m_face = name;
  } else if (hasSize) {
    SetDefault();
  }
  return true;
}

VFont* VFont::GetDefaultFont() {
  if (g_defaultFont == nullptr) g_defaultFont = new VFont();
  // If the platform could not make the font earlier, each call tries again.
  if (g_defaultFont->m_textFont == nullptr) g_defaultFont->SetDefault();
  return g_defaultFont;
}

// Pointers from GetDefaultFont carry no reference of their own, so holders must have retained the
// font to use it after this.
void VFont::FreeDefaultFont() {
  if (g_defaultFont != nullptr) g_defaultFont->Release();
  g_defaultFont = nullptr;
}

// --- VBitmapFont ---

VIMPLEMENT_CLASS(VBitmapFont, VFont)

VBitmapFont::VBitmapFont(VFoundation::VClass* cls)
    : VFont(cls ? cls : GetClass()), m_first(0), m_last(0) {
  for (int i = 0; i < 256; ++i) {
    m_offsets[i] = 0;
    m_widths[i] = 0;
  }
}

VBitmapFont::~VBitmapFont() = default;

void VBitmapFont::SetGlyphImage(VFoundation::VImage* image) { m_glyphImage = image; }

void VBitmapFont::SetCharacterRange(uint8_t first, uint8_t last) {
  m_first = first;
  m_last = last;
}

// The index is a byte and the tables have 256 entries, so it cannot run outside them. The
// character range is not consulted here.
void VBitmapFont::SetGlyph(uint8_t character, int32_t offset, int32_t width) {
  m_offsets[character] = offset;
  m_widths[character] = width;
}

// The space's table entry is read even when the space itself lies outside the range; unless
// SetGlyph filled it, the rectangle has width 0.
VFoundation::SRect VBitmapFont::GetCharRect(uint8_t character) {
  const uint8_t c = character >= m_first && character <= m_last ? character : ' ';
  return VFoundation::SRect(m_offsets[c], 0, m_widths[c], GetSize());
}

// Stricter than GetCharRect, which substitutes the space: measuring text with an unknown character
// throws, drawing it does not.
int32_t VBitmapFont::GetCharWidth(uint8_t character) {
  if (character < m_first || character > m_last) {
    throw VFoundation::VException(0, this, "tried to get bad character from font");
  }
  return m_widths[character];
}

int32_t VBitmapFont::GetStringWidth(const char* text) {
  int32_t width = 0;
  // A null text measures 0. The cast keeps bytes above 127 from becoming negative where char is
  // signed.
  for (const char* c = text; c && *c; ++c) width += GetCharWidth(static_cast<uint8_t>(*c));
  return width;
}

// Goes by the stored length, so a zero byte inside the text is measured like any other character,
// where the C string form would stop.
int32_t VBitmapFont::GetStringWidth(const VFoundation::VString& text) {
  int32_t width = 0;
  const char* bytes = text.CString();
  for (uint32_t i = 0; i < text.Length(); ++i) {
    width += GetCharWidth(static_cast<uint8_t>(bytes[i]));
  }
  return width;
}

// The height is one cell whatever the text holds; line breaks get no special treatment.
VFoundation::SSize VBitmapFont::GetTextExtent(const char* text) {
  return VFoundation::SSize(GetStringWidth(text), GetSize());
}

VFoundation::SSize VBitmapFont::GetTextExtent(const VFoundation::VString& text) {
  return VFoundation::SSize(GetStringWidth(text), GetSize());
}

}  // namespace VApplication
