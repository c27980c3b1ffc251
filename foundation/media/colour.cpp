/*
 * Holds a colour as four integer components and converts it to and from floats, COLORREF,
 * hue-based models, text and XML. Setters and conversions clamp to 0..255, so readers need no
 * checks. Text written in either description style can be read back by SetFromCString, which the
 * XML code relies on. Two process-wide stores hold references: the predefined colours, filled on
 * demand, and the list of named colours, which SetName joins and ClearName leaves.
 * ReleaseSharedColours empties both.
 */
#include "foundation/media/colour.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/core/ptr_array.h"
#include "foundation/core/xml_file.h"

namespace VFoundation {

namespace {

// Every colour that currently has a name, each retained once by the list. Made on the first
// naming; nothing looks colours up in it.
VPtrArrayTmpl<VColour>* g_namedColours = nullptr;

int32_t Clamp255(int32_t value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }
// Takes the long that ReadComponent accumulates; the range test comes before the narrowing cast.
int32_t Clamp255(long value) {
  return value < 0 ? 0 : (value > 255 ? 255 : static_cast<int32_t>(value));
}

// value × 255 truncated towards zero and clamped to 0..255 (NaN gives 0).
int32_t FloatToComponent(float value) {
  const float scaled = value * 255.0f;
  // The negated test also catches NaN. Both limits are tested before the cast, because converting
  // a float outside the integer's range is undefined. An input of 0.5 gives 127, from 127.5.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<int32_t>(scaled);
}

// The predefined colours, each made on the first call of its getter.
enum SharedColour {
  // These values index both kSharedComponents and g_sharedColours, so a new entry needs its table
  // row at the same position, before kSharedColourCount.
  kBlack,
  kBlue,
  kDarkGrey,
  kGreen,
  kGrey,
  kLightBlue,
  kMidBlue,
  kLightGrey,
  kOrange,
  kLightGreen,
  kLightRed,
  kRed,
  kTeal,
  kWhite,
  kYellow,
  kSharedColourCount
};
constexpr uint8_t kSharedComponents[kSharedColourCount][3] = {
    {0, 0, 0},       {0, 0, 255},     {64, 64, 64},    {0, 128, 0},     {128, 128, 128},
    {200, 200, 255}, {128, 128, 255}, {192, 192, 192}, {255, 128, 0},   {200, 255, 200},
    {255, 200, 200}, {255, 0, 0},     {0, 128, 128},   {255, 255, 255}, {255, 255, 0},
};
// Each filled slot owns the reference its colour was created with, until ReleaseSharedColours
// gives it up.
VColour* g_sharedColours[kSharedColourCount] = {};

// The caller gets the slot's pointer without a reference of its own, and has to Retain it to keep
// it past ReleaseSharedColours. The object is shared, so setting a component on it changes that
// predefined colour for all users. After a release, the next call makes a new one.
VColour* SharedColour(SharedColour which) {
  VColour*& slot = g_sharedColours[which];
  if (slot == nullptr) {
    const uint8_t* c = kSharedComponents[which];
    slot = new VColour(c[0], c[1], c[2], 255);
  }
  return slot;
}

// Reads the number after the first decimal digit's preceding characters of part
// [begin, end): the characters before the first digit are skipped; no digit gives 0.
int32_t ReadComponent(const char* begin, const char* end) {
  // For "g:128" the letter and colon are skipped and 128 is read. A minus sign is skipped like any
  // other character, so "-5" gives 5, and reading stops at the first non-digit after the number.
  const char* p = begin;
  while (p < end && (*p < '0' || *p > '9')) ++p;
  long value = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    // Once at 256 the value returns to 256 with each further digit, so a number of any length ends
    // up as 255.
    if (value > 255) value = 256;  // clamped below; keeps the number from growing
    ++p;
  }
  return Clamp255(value);
}

}  // namespace

VIMPLEMENT_CLASS_INIT(VColour, VObject, nullptr, &VColour::ReleaseSharedColours)

VColour::VColour()
    : VObject(GetClass()), m_red(0), m_green(0), m_blue(0), m_alpha(255), m_name(nullptr) {}

VColour::VColour(int32_t red, int32_t green, int32_t blue, int32_t alpha, const char* name)
    : VObject(GetClass()),
      m_red(Clamp255(red)),
      m_green(Clamp255(green)),
      m_blue(Clamp255(blue)),
      m_alpha(Clamp255(alpha)),
      m_name(nullptr) {
  // Naming adds the list's reference to the creator's, so a named colour lives on after its
  // creator releases it, until the name is cleared or ReleaseSharedColours runs.
  if (name != nullptr) SetName(name);
}

// A COLORREF has red in its lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255. The top
// byte is ignored and alpha is 255.
VColour::VColour(COLORREF colour, const char* name)
    : VObject(GetClass()),
      m_red(static_cast<int32_t>(colour & 0xFF)),
      m_green(static_cast<int32_t>((colour >> 8) & 0xFF)),
      m_blue(static_cast<int32_t>((colour >> 16) & 0xFF)),
      m_alpha(255),
      m_name(nullptr) {
  if (name != nullptr) SetName(name);
}

// A copy is a new object (a reference count of its own) with the same colour.
// NOLINTNEXTLINE(bugprone-copy-constructor-init)
VColour::VColour(const VColour& other)
    : VObject(GetClass()),
      m_red(other.m_red),
      m_green(other.m_green),
      m_blue(other.m_blue),
      m_alpha(other.m_alpha),
      m_name(nullptr) {
  // A copy of a named colour enters the list as an entry of its own; names need not be unique.
  if (other.m_name != nullptr) SetName(other.m_name);
}

VColour& VColour::operator=(const VColour& other) {
  m_red = other.m_red;
  m_green = other.m_green;
  m_blue = other.m_blue;
  m_alpha = other.m_alpha;
  // A source without a name clears this colour's name, which also takes it off the list.
  if (this != &other) SetName(other.m_name);
  return *this;
}

VColour::~VColour() { ClearName(); }

// The name is set to null before the list's reference is released. If that release destroys the
// colour, the destructor's call to this method then returns at once. Nothing may touch the object
// after the release, so a caller that goes on using it needs its own reference.
void VColour::ClearName() {
  if (m_name == nullptr) return;
  char* name = m_name;
  m_name = nullptr;
  std::free(name);
  if (g_namedColours != nullptr) {
    const int32_t index = g_namedColours->IndexOf(this);
    // A colour that outlived ReleaseSharedColours still has its name but is on no list; it must
    // not release a reference the list no longer holds.
    if (index >= 0) {
      g_namedColours->RemoveAt(index);
      Release();  // the list's reference
    }
  }
}

void VColour::SetName(const char* name) {
  // The list may hold the only reference to this colour: keep it alive until the end, and
  // copy the text first, since it may be this colour's own name.
  Retain();
  char* copy = nullptr;
  if (name != nullptr) {
    const size_t length = std::strlen(name);
    copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, name, length + 1);
  }
  // The old name goes even when the new text could not be allocated, so that failure leaves the
  // colour unnamed.
  ClearName();
  if (copy != nullptr) {
    if (g_namedColours == nullptr) g_namedColours = new VPtrArrayTmpl<VColour>(false);
    // The name is stored only once the list has accepted the colour, so a name is never set
    // without an entry and its reference.
    if (g_namedColours->Add(this)) {
      Retain();
      m_name = copy;
    } else {
      std::free(copy);
    }
  }
  // This may destroy the colour when the list held the last reference and no new name was set, so
  // it has to stay the last statement.
  Release();
}

int32_t VColour::NamedColourCount() { return g_namedColours ? g_namedColours->GetCount() : 0; }

void VColour::SetRed(int32_t value) { m_red = Clamp255(value); }
void VColour::SetGreen(int32_t value) { m_green = Clamp255(value); }
void VColour::SetBlue(int32_t value) { m_blue = Clamp255(value); }
void VColour::SetAlpha(int32_t value) { m_alpha = Clamp255(value); }

void VColour::SetRGBA(int32_t red, int32_t green, int32_t blue, int32_t alpha) {
  SetRed(red);
  SetGreen(green);
  SetBlue(blue);
  SetAlpha(alpha);
}

float VColour::GetRedFloat() const { return static_cast<float>(m_red) / 255.0f; }
float VColour::GetGreenFloat() const { return static_cast<float>(m_green) / 255.0f; }
float VColour::GetBlueFloat() const { return static_cast<float>(m_blue) / 255.0f; }
float VColour::GetAlphaFloat() const { return static_cast<float>(m_alpha) / 255.0f; }

void VColour::SetAlphaFloat(float alpha) { m_alpha = FloatToComponent(alpha); }

void VColour::SetRGBFloat(float red, float green, float blue) {
  m_red = FloatToComponent(red);
  m_green = FloatToComponent(green);
  m_blue = FloatToComponent(blue);
}

void VColour::SetRGBAFloat(float red, float green, float blue, float alpha) {
  SetRGBFloat(red, green, blue);
  SetAlphaFloat(alpha);
}

// Alpha is not carried over. The components are already within 0..255, so they cannot spill into
// each other's bytes.
COLORREF VColour::GetColorRef() const {
  return static_cast<COLORREF>(m_red) | (static_cast<COLORREF>(m_green) << 8) |
         (static_cast<COLORREF>(m_blue) << 16);
}

float VColour::GetBrightness() const {
  return std::fmax(GetRedFloat(), std::fmax(GetGreenFloat(), GetBlueFloat()));
}

// The spread relative to the highest component: (200, 100, 100) gives 0.5. Black is answered first
// to avoid dividing by 0.
float VColour::GetSaturation() const {
  const float r = GetRedFloat(), g = GetGreenFloat(), b = GetBlueFloat();
  const float max = std::fmax(r, std::fmax(g, b));
  const float min = std::fmin(r, std::fmin(g, b));
  if (max == 0.0f) return 0.0f;
  return (max - min) / max;
}

float VColour::GetHue() const {
  const float r = GetRedFloat(), g = GetGreenFloat(), b = GetBlueFloat();
  const float max = std::fmax(r, std::fmax(g, b));
  const float min = std::fmin(r, std::fmin(g, b));
  // Greys have no hue and answer 0; this also keeps d below from being 0.
  if (max == 0.0f || GetSaturation() == 0.0f) return 0.0f;
  const float d = max - min;
  float h;
  // The highest component picks the third of the colour circle, and the difference of the other
  // two the place around its centre. Blue (0, 0, 255) gives 4 / 6 = 0.667. A red with more blue
  // than green comes out negative and is wrapped by adding 1.
  if (r == max) {
    h = (g - b) / d;
  } else if (g == max) {
    h = 2.0f + (b - r) / d;
  } else {
    h = 4.0f + (r - g) / d;
  }
  h /= 6.0f;
  if (h < 0.0f) h += 1.0f;
  return h;
}

void VColour::SetHSB(float hue, float saturation, float brightness, float alpha) {
  // 359 rather than 360 keeps a hue of 1 in the last sector.
  const float scaled = hue * 359.0f / 60.0f;
  int32_t sector = -1;
  // A hue that is not finite or is very large keeps sector -1, since its cast could be undefined.
  // Sectors outside 0..5 leave r, g and b at 0, which gives black with the requested alpha.
  if (std::isfinite(scaled) && std::fabs(scaled) < 1000.0f) sector = static_cast<int32_t>(scaled);
  const float f = scaled - static_cast<float>(sector);
  // At full brightness p is the lowest component, q falls and t rises as f runs through the
  // sector. For hue 0.5 with full saturation and brightness, scaled is about 2.992, the sector is
  // 2 and t about 0.992, giving (0, 255, 252).
  const float p = 1.0f - saturation;
  const float q = 1.0f - f * saturation;
  const float t = 1.0f - (1.0f - f) * saturation;
  float r = 0.0f, g = 0.0f, b = 0.0f;
  switch (sector) {
    case 0:
      r = 1.0f;
      g = t;
      b = p;
      break;
    case 1:
      r = q;
      g = 1.0f;
      b = p;
      break;
    case 2:
      r = p;
      g = 1.0f;
      b = t;
      break;
    case 3:
      r = p;
      g = q;
      b = 1.0f;
      break;
    case 4:
      r = t;
      g = p;
      b = 1.0f;
      break;
    case 5:
      r = 1.0f;
      g = p;
      b = q;
      break;
    default:
      break;
  }
  m_red = FloatToComponent(brightness * r);
  m_green = FloatToComponent(brightness * g);
  m_blue = FloatToComponent(brightness * b);
  m_alpha = FloatToComponent(alpha);
}

void VColour::SetBrightness(float brightness) {
  // Hue and saturation are read before SetHSB overwrites the components. Alpha is passed as 1 and
  // becomes 255. Black has saturation 0, so brightness 0.5 turns it into the grey (127, 127, 127).
  SetHSB(GetHue(), GetSaturation(), brightness, 1.0f);
}

void VColour::ConvertRGBToHSL(const VColour& colour, float* hue, float* lightness,
                              float* saturation) {
  const float r = colour.GetRedFloat(), g = colour.GetGreenFloat(), b = colour.GetBlueFloat();
  const float max = std::fmax(r, std::fmax(g, b));
  const float min = std::fmin(r, std::fmin(g, b));
  const float d = max - min;
  const float l = (max + min) / 2.0f;
  float h = 0.0f;
  float s = 0.0f;
  if (d != 0.0f) {
    // Neither divisor can be 0 here: with max above min, their sum is above 0 and below 2.
    s = l < 0.5f ? d / (max + min) : d / (2.0f - max - min);
    const float dR = ((max - r) / 6.0f + d / 2.0f) / d;
    const float dG = ((max - g) / 6.0f + d / 2.0f) / d;
    const float dB = ((max - b) / 6.0f + d / 2.0f) / d;
    // For magenta (255, 0, 255) dB is 0.5 and dG about 0.667, so h is about -0.167 and wraps to
    // 0.833. With equal highest components, red is tested first, then green.
    if (r == max) {
      h = dB - dG;
    } else if (g == max) {
      h = 1.0f / 3.0f + dR - dB;
    } else {
      h = 2.0f / 3.0f + dG - dR;
    }
    if (h < 0.0f) h += 1.0f;
    if (h > 1.0f) h -= 1.0f;
  }
  if (hue != nullptr) *hue = h;
  if (lightness != nullptr) *lightness = l;
  if (saturation != nullptr) *saturation = s;
}

// One component along the hue circle: rising from m1 to m2 up to 1/6, m2 up to 1/2, falling back
// up to 2/3, then m1. A single wrap is enough for a hue of 0..1 shifted by a third.
float VColour::HueToComponent(float m1, float m2, float hue) {
  if (hue < 0.0f) {
    hue += 1.0f;
  } else if (hue > 1.0f) {
    hue -= 1.0f;
  }
  if (6.0f * hue < 1.0f) return m1 + (m2 - m1) * 6.0f * hue;
  if (2.0f * hue < 1.0f) return m2;
  if (3.0f * hue < 2.0f) return m1 + (m2 - m1) * (2.0f / 3.0f - hue) * 6.0f;
  return m1;
}

void VColour::ConvertHSLToRGB(VColour& colour, const float* hue, const float* lightness,
                              const float* saturation) {
  const float h = hue ? *hue : 0.0f;
  const float l = lightness ? *lightness : 0.0f;
  const float s = saturation ? *saturation : 0.0f;
  // Without saturation the hue does not matter and the three components equal the lightness. Alpha
  // is left alone on both paths.
  if (s == 0.0f) {
    const int32_t grey = FloatToComponent(l);
    colour.m_red = colour.m_green = colour.m_blue = grey;
    return;
  }
  // m2 is the highest and m1 the lowest component, with the lightness halfway between. Hue 0,
  // lightness 0.5 and saturation 1 give m2 = 1 and m1 = 0, hence pure red. Red and blue read the
  // same curve a third of a turn ahead and behind.
  const float m2 = l < 0.5f ? l * (1.0f + s) : (l + s) - s * l;
  const float m1 = 2.0f * l - m2;
  colour.m_red = FloatToComponent(HueToComponent(m1, m2, h + 1.0f / 3.0f));
  colour.m_green = FloatToComponent(HueToComponent(m1, m2, h));
  colour.m_blue = FloatToComponent(HueToComponent(m1, m2, h - 1.0f / 3.0f));
}

// The caller releases the returned string. A style other than the two known ones returns it
// without any text formatted into it.
VString* VColour::CreateDescription(int32_t style) const {
  VString* text = VString::NewString();
  if (text == nullptr) return nullptr;
  if (style == kDescriptionPlain) {
    text->Format("%li, %li, %li, %li", static_cast<long>(m_red), static_cast<long>(m_green),
                 static_cast<long>(m_blue), static_cast<long>(m_alpha));
  } else if (style == kDescriptionBracketed) {
    text->Format("[r:%li g:%li b:%li a:%li]", static_cast<long>(m_red), static_cast<long>(m_green),
                 static_cast<long>(m_blue), static_cast<long>(m_alpha));
  }
  return text;
}

void VColour::SetFromString(const VString& text) { SetFromCString(text.CString()); }

void VColour::SetFromCString(const char* text) {
  int32_t values[4] = {0, 0, 0, 0};
  const char* p = text != nullptr ? text : "";
  // Parts are split at single spaces and read in the order red, green, blue, alpha. Missing parts
  // stay 0, alpha included, so "10 20" gives (10, 20, 0, 0). Two spaces in a row make an empty
  // part that also counts as 0.
  for (int part = 0; part < 4 && *p != '\0'; ++part) {
    const char* end = std::strchr(p, ' ');
    if (end == nullptr) end = p + std::strlen(p);
    values[part] = ReadComponent(p, end);
    if (*end == '\0') break;
    p = end + 1;
  }
  SetRGBA(values[0], values[1], values[2], values[3]);
}

bool VColour::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    VString* text = CreateDescription(kDescriptionBracketed);
    if (text == nullptr) return false;
    const bool written = file->SetCStringAttribute("colour", text->CString());
    text->Release();
    return written;
  }
  if (!file->IsReading()) return false;
  const char* text = nullptr;
  // The combined attribute wins. Without it the four separate ones are read, and each that is
  // absent leaves its component unchanged.
  if (file->GetCStringAttribute("colour", &text)) {
    SetFromCString(text);
    return true;
  }
  int32_t value = 0;
  if (file->GetLongAttribute("red", &value)) SetRed(value);
  if (file->GetLongAttribute("green", &value)) SetGreen(value);
  if (file->GetLongAttribute("blue", &value)) SetBlue(value);
  if (file->GetLongAttribute("alpha", &value)) SetAlpha(value);
  return true;
}

bool VColour::IsEqual(VObject* other) {
  // The class is compared before the cast, which is only valid for a VColour. The name plays no
  // part in equality.
  if (other == nullptr || other->GetObjectClass() != GetObjectClass()) return false;
  const VColour* colour = static_cast<const VColour*>(other);
  return m_red == colour->m_red && m_green == colour->m_green && m_blue == colour->m_blue &&
         m_alpha == colour->m_alpha;
}

VColour* VColour::ContrastingColour() const {
  // Integer division makes each component 1 from 128 up and 0 below, so the sum counts the bright
  // ones. Orange (255, 128, 0) counts 2 and gets black; blue (0, 0, 255) counts 1 and gets white.
  return (m_red / 128 + m_green / 128 + m_blue / 128) < 2 ? WhiteColour() : BlackColour();
}

VColour* VColour::BlackColour() { return SharedColour(kBlack); }
VColour* VColour::BlueColour() { return SharedColour(kBlue); }
VColour* VColour::DarkGreyColour() { return SharedColour(kDarkGrey); }
VColour* VColour::GreenColour() { return SharedColour(kGreen); }
VColour* VColour::GreyColour() { return SharedColour(kGrey); }
VColour* VColour::LightBlueColour() { return SharedColour(kLightBlue); }
VColour* VColour::MidBlueColour() { return SharedColour(kMidBlue); }
VColour* VColour::LightGreyColour() { return SharedColour(kLightGrey); }
VColour* VColour::OrangeColour() { return SharedColour(kOrange); }
VColour* VColour::LightGreenColour() { return SharedColour(kLightGreen); }
VColour* VColour::LightRedColour() { return SharedColour(kLightRed); }
VColour* VColour::RedColour() { return SharedColour(kRed); }
VColour* VColour::TealColour() { return SharedColour(kTeal); }
VColour* VColour::WhiteColour() { return SharedColour(kWhite); }
VColour* VColour::YellowColour() { return SharedColour(kYellow); }

void VColour::ReleaseSharedColours() {
  for (VColour*& colour : g_sharedColours) {
    VColour* held = colour;
    colour = nullptr;
    if (held != nullptr) held->Release();
  }
  // Take the list out of its global first, so that a named colour destroyed by this
  // release finds no list to leave.
  VPtrArrayTmpl<VColour>* list = g_namedColours;
  g_namedColours = nullptr;
  if (list != nullptr) {
    // Going from the end keeps the remaining indices valid. A colour with other owners survives
    // this and keeps its name text, which its destructor frees later.
    for (int32_t i = list->GetCount() - 1; i >= 0; --i) {
      VColour* colour = list->At(i);
      list->RemoveAt(i);
      if (colour != nullptr) colour->Release();
    }
    list->Release();
  }
}

bool SerializeColour(VXMLFile* file, const char* name, VColour* colour,
                     const VColour& defaultColour) {
  if (file == nullptr || colour == nullptr) return false;
  if (file->IsWriting()) {
    // A colour equal to the default is not written, and reading then supplies the default. Both
    // directions therefore have to be given the same default colour.
    if (colour->GetRed() == defaultColour.GetRed() &&
        colour->GetGreen() == defaultColour.GetGreen() &&
        colour->GetBlue() == defaultColour.GetBlue() &&
        colour->GetAlpha() == defaultColour.GetAlpha()) {
      return false;
    }
    VString* text = colour->CreateDescription(VColour::kDescriptionBracketed);
    if (text != nullptr) {
      file->SetStringAttribute(name, *text);
      text->Release();
    }
    // Writing answers false whether or not an attribute was set; true comes only from the reading
    // path below.
    return false;
  }
  const char* text = nullptr;
  // Sources are tried in order: the text attribute, an object stored under the same name, then the
  // default. The colour is filled in place, so the caller's pointer stays valid.
  if (file->GetCStringAttribute(name, &text)) {
    colour->SetFromCString(text);
  } else if (!file->ReadObjectByName(name, colour)) {
    colour->SetRGBA(defaultColour.GetRed(), defaultColour.GetGreen(), defaultColour.GetBlue(),
                    defaultColour.GetAlpha());
  }
  return true;
}

}  // namespace VFoundation
