// VColour: the colour value of the GUI. Four components (red, green, blue, alpha) each held
// within 0..255 by every operation that sets them, an optional name, the fifteen shared
// predefined colours, the HSB and HSL conversions and the two text forms.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/string.h"

namespace VFoundation {

// A packed colour of the windowing layer: red in the lowest byte, then green, then blue.
using COLORREF = uint32_t;

class VColour : public VObject {
  VDECLARE_CLASS(VColour)

  // Text forms of CreateDescription.
  static constexpr int32_t kDescriptionPlain = 0;      // "%li, %li, %li, %li"
  static constexpr int32_t kDescriptionBracketed = 1;  // "[r:%li g:%li b:%li a:%li]"

  // Opaque black without a name.
  VColour();
  // Each component clamped to 0..255; a non-null name is set with SetName.
  VColour(int32_t red, int32_t green, int32_t blue, int32_t alpha = 255,
          const char* name = nullptr);
  // Red from the lowest byte, green from the next, blue from the third; alpha 255.
  explicit VColour(COLORREF colour, const char* name = nullptr);
  // The four components, and the other's name when it has one.
  VColour(const VColour& other);
  // The four components, then the other's name (none clears this colour's name).
  VColour& operator=(const VColour& other);
  // A named colour leaves the shared colour list.
  ~VColour() override;

  // Attribute "colour" in the bracketed text form; when reading, without it, the attributes
  // "red", "green", "blue" and "alpha" (each one present is clamped and stored). The name is
  // neither written nor read.
  bool SerializeAsXML(VXMLFile* file) override;
  // Same class record and equal components; names are not compared.
  bool IsEqual(VObject* other) override;

  // --- components ---
  int32_t GetRed() const { return m_red; }
  int32_t GetGreen() const { return m_green; }
  int32_t GetBlue() const { return m_blue; }
  int32_t GetAlpha() const { return m_alpha; }
  void SetRed(int32_t value);
  void SetGreen(int32_t value);
  void SetBlue(int32_t value);
  void SetAlpha(int32_t value);
  void SetRGBA(int32_t red, int32_t green, int32_t blue, int32_t alpha);

  // Component / 255.
  float GetRedFloat() const;
  float GetGreenFloat() const;
  float GetBlueFloat() const;
  float GetAlphaFloat() const;
  // Each value × 255, truncated towards zero and clamped to 0..255.
  void SetAlphaFloat(float alpha);
  void SetRGBFloat(float red, float green, float blue);
  void SetRGBAFloat(float red, float green, float blue, float alpha);

  // red | green << 8 | blue << 16; alpha is dropped.
  COLORREF GetColorRef() const;

  // Gives the colour a copy of the text as its name (null: no name). A named colour is held
  // by the shared colour list until its name is cleared or it is destroyed.
  void SetName(const char* name);
  const char* GetName() const { return m_name; }

  // --- colour models ---
  // Hue, saturation and brightness (HSB, also called HSV), each 0..1.
  float GetHue() const;
  float GetSaturation() const;
  float GetBrightness() const;
  void SetHSB(float hue, float saturation, float brightness, float alpha);
  // SetHSB(GetHue(), GetSaturation(), brightness, 1): the colour becomes opaque.
  void SetBrightness(float brightness);
  // Hue, lightness and saturation (HSL), each 0..1; the colour is not changed.
  static void ConvertRGBToHSL(const VColour& colour, float* hue, float* lightness,
                              float* saturation);
  // Sets red, green and blue from HSL; alpha does not change. Null pointers read as 0.
  static void ConvertHSLToRGB(VColour& colour, const float* hue, const float* lightness,
                              const float* saturation);
  static float HueToComponent(float m1, float m2, float hue);

  // --- text ---
  // A new string in the given form (0 plain, 1 bracketed; any other an empty string); the
  // caller owns its one reference.
  VString* CreateDescription(int32_t style) const;
  // Reads up to four space-separated parts; in each, the characters before the first
  // decimal digit are skipped and the number that follows is the component (clamped).
  // Missing parts give 0. Both forms of CreateDescription read back.
  void SetFromString(const VString& text);
  void SetFromCString(const char* text);

  // The shared white for dark colours, the shared black for light ones.
  VColour* ContrastingColour() const;

  // --- shared colours (made on first use, not retained for the caller) ---
  static VColour* BlackColour();
  static VColour* BlueColour();
  static VColour* DarkGreyColour();
  static VColour* GreenColour();
  static VColour* GreyColour();
  static VColour* LightBlueColour();
  static VColour* MidBlueColour();
  static VColour* LightGreyColour();
  static VColour* OrangeColour();
  static VColour* LightGreenColour();
  static VColour* LightRedColour();
  static VColour* RedColour();
  static VColour* TealColour();
  static VColour* WhiteColour();
  static VColour* YellowColour();
  // Releases the predefined colours and the shared colour list (the class uninitialiser).
  static void ReleaseSharedColours();
  // Colours currently held by the shared colour list (0 when there is none).
  static int32_t NamedColourCount();

 private:
  // Takes the colour out of the shared colour list and frees its name.
  void ClearName();

  int32_t m_red;
  int32_t m_green;
  int32_t m_blue;
  int32_t m_alpha;
  char* m_name;
};

// A colour as an attribute of the element under the file's cursor. Writing: the text
// "[r:%li g:%li b:%li a:%li]" unless the colour equals the default (the result is false either
// way). Reading: from the attribute's text; without it from a child colour element carrying
// that name; else the default (the result is true).
bool SerializeColour(VXMLFile* file, const char* name, VColour* colour,
                     const VColour& defaultColour);

// The shared colour object of one constant value: made on first use, one per value for the
// whole program, and gone when the program ends, before the libraries' own teardown, so it is
// never counted as an instance still alive at that point.
template <int32_t Red, int32_t Green, int32_t Blue, int32_t Alpha = 255>
const VColour& ConstantColour() {
  static const VColour kColour(Red, Green, Blue, Alpha);
  return kColour;
}

// A colour constant of a source file, used wherever a `const VColour&` is expected
// (`constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};`): nothing is made while the
// library loads.
struct VConstantColour {
  const VColour& (*make)();
  const VColour& Get() const { return make(); }
  operator const VColour&() const { return make(); }
};

}  // namespace VFoundation
