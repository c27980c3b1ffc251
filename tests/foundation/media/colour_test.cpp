/*
 * Checks the colour class: its clamped integer components, float, HSB and HSL conversions, text
 * and XML forms, shared colours and the list of named colours. Conversions are compared with exact
 * bytes, which pins down that fractions are cut and not rounded. The shared colours and the named
 * list are process-wide state, so the tests that count named colours mostly compare with a
 * starting count. Naming a colour makes the list hold a reference to it, and the later tests
 * follow that reference until the colour is destroyed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <limits>

#include "foundation/core/string.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/colour.h"
#include "foundation/support/xml_test_support.h"

namespace VFoundation {
namespace {

void ExpectRGBA(const VColour& c, int32_t r, int32_t g, int32_t b, int32_t a) {
  EXPECT_EQ(c.GetRed(), r);
  EXPECT_EQ(c.GetGreen(), g);
  EXPECT_EQ(c.GetBlue(), b);
  EXPECT_EQ(c.GetAlpha(), a);
}

TEST(Colour, ConstructionClampsAndConverts) {
  ExpectRGBA(VColour(), 0, 0, 0, 255);
  ExpectRGBA(VColour(300, -5, 7, 255), 255, 0, 7, 255);
  // Red sits in the lowest byte of a COLORREF and blue in the third. The value has no place for
  // alpha, so a colour made from it is opaque and GetColorRef drops the 4 given below.
  ExpectRGBA(VColour(static_cast<COLORREF>(192 | (192 << 8) | (240 << 16))), 192, 192, 240, 255);
  EXPECT_EQ(VColour(1, 2, 3, 4).GetColorRef(), 3u * 65536 + 2 * 256 + 1);
  VColour c;
  c.SetRGBA(-1, 256, 128, 1000);
  ExpectRGBA(c, 0, 255, 128, 255);
}

TEST(Colour, FloatComponents) {
  struct Case {
    // Values are clamped to 0..1, multiplied by 255 and cut: 0.999 gives 254.7 and so 254, and 0.5
    // gives 127.5 and so 127. Only a full 1.0 reaches 255.
    float in;
    int32_t out;
  } cases[] = {{0.999f, 254}, {1.0f, 255}, {-0.5f, 0}, {2.0f, 255}, {0.5f, 127}};
  for (const Case& c : cases) {
    VColour colour;
    colour.SetAlphaFloat(c.in);
    EXPECT_EQ(colour.GetAlpha(), c.out) << c.in;
  }
  VColour c;
  c.SetRGBAFloat(1.0f, 0.0f, 0.5f, 0.25f);
  ExpectRGBA(c, 255, 0, 127, 63);
  EXPECT_FLOAT_EQ(c.GetRedFloat(), 1.0f);
  EXPECT_FLOAT_EQ(c.GetBlueFloat(), 127.0f / 255.0f);
}

TEST(Colour, HSBReadOut) {
  // Hue is a fraction of a full turn, so green lies at 1/3. Magenta comes out as -1/6 and is moved
  // up by one turn to 5/6. Greys have no spread between components, which would be the divisor,
  // and must answer 0.
  EXPECT_FLOAT_EQ(VColour(255, 0, 0).GetHue(), 0.0f);
  EXPECT_NEAR(VColour(0, 255, 0).GetHue(), 1.0f / 3.0f, 1e-6);
  EXPECT_NEAR(VColour(0, 0, 255).GetHue(), 2.0f / 3.0f, 1e-6);
  EXPECT_NEAR(VColour(255, 0, 255).GetHue(), 5.0f / 6.0f, 1e-6);  // negative h wraps
  EXPECT_FLOAT_EQ(VColour(128, 128, 128).GetHue(), 0.0f);
  EXPECT_FLOAT_EQ(VColour(0, 0, 0).GetSaturation(), 0.0f);
  EXPECT_FLOAT_EQ(VColour(128, 128, 128).GetSaturation(), 0.0f);
  EXPECT_FLOAT_EQ(VColour(255, 0, 0).GetSaturation(), 1.0f);
  EXPECT_FLOAT_EQ(VColour(0, 51, 0).GetBrightness(), 0.2f);
}

TEST(Colour, SetHSB) {
  VColour c;
  // Hue is scaled by 359 and not 360, so 1 does not wrap round to pure red: 359 / 60 leaves 0.983
  // of the last sector and blue becomes 0.0167 * 255, cut to 4.
  c.SetHSB(1, 1, 1, 1);
  ExpectRGBA(c, 255, 0, 4, 255);
  c.SetHSB(0, 0, 0.5f, 1);
  ExpectRGBA(c, 127, 127, 127, 255);
  // 1.1 * 359 / 60 is about 6.58. There is no sector 6, so the colour turns black while alpha is
  // still set.
  c.SetHSB(1.1f, 1, 1, 0.5f);  // sector 6
  ExpectRGBA(c, 0, 0, 0, 127);
  c.SetHSB(1.0f / 3.0f, 1, 1, 1);
  EXPECT_EQ(c.GetRed(), 1);  // 359 keeps the hue just short of pure green
  EXPECT_EQ(c.GetGreen(), 255);
  c.SetHSB(std::numeric_limits<float>::quiet_NaN(), 1, 1, 1);
  ExpectRGBA(c, 0, 0, 0, 255);

  VColour translucent(10, 200, 30, 100);
  // Changing the brightness rebuilds the colour from HSB and makes it opaque; the alpha of 100 is
  // lost.
  translucent.SetBrightness(0.5f);
  EXPECT_EQ(translucent.GetAlpha(), 255);
  EXPECT_EQ(translucent.GetGreen(), 127);
}

TEST(Colour, HSLConversions) {
  struct Case {
    int32_t r, g, b;
    float h, l, s;
  } cases[] = {{255, 0, 0, 0, 0.5f, 1},
               {0, 255, 0, 1.0f / 3.0f, 0.5f, 1},
               {0, 0, 255, 2.0f / 3.0f, 0.5f, 1},
               {128, 128, 128, 0, 128.0f / 255.0f, 0}};
  for (const Case& c : cases) {
    float h = -1, l = -1, s = -1;
    // The outputs come in the order hue, lightness, saturation, not in the order of the name HSL.
    // Mixing up the last two compiles without complaint.
    VColour::ConvertRGBToHSL(VColour(c.r, c.g, c.b), &h, &l, &s);
    EXPECT_NEAR(h, c.h, 1e-5);
    EXPECT_NEAR(l, c.l, 1e-5);
    EXPECT_NEAR(s, c.s, 1e-5);
  }
  // The conversion writes red, green and blue but leaves the target's alpha, here 77. With zero
  // saturation the hue is ignored and each component is 0.25 * 255, cut to 63.
  VColour out(1, 1, 1, 77);
  float h = 0, l = 0.5f, s = 1;
  VColour::ConvertHSLToRGB(out, &h, &l, &s);
  ExpectRGBA(out, 255, 0, 0, 77);
  h = 1.0f / 3.0f;
  VColour::ConvertHSLToRGB(out, &h, &l, &s);
  ExpectRGBA(out, 0, 255, 0, 77);
  s = 0;
  l = 0.25f;
  VColour::ConvertHSLToRGB(out, &h, &l, &s);
  ExpectRGBA(out, 63, 63, 63, 77);
}

TEST(Colour, ContrastingColour) {
  // The sum of the components does not decide: 127, 127, 127 adds up to 381 and gets white, while
  // 128, 128, 0 adds up to 256 and gets black. The results are the shared objects, so comparing
  // pointers is enough.
  EXPECT_EQ(VColour(127, 127, 127).ContrastingColour(), VColour::WhiteColour());
  EXPECT_EQ(VColour(128, 128, 0).ContrastingColour(), VColour::BlackColour());
  EXPECT_EQ(VColour(255, 0, 0).ContrastingColour(), VColour::WhiteColour());
}

TEST(Colour, SharedColours) {
  ExpectRGBA(*VColour::OrangeColour(), 255, 128, 0, 255);
  ExpectRGBA(*VColour::LightBlueColour(), 200, 200, 255, 255);
  ExpectRGBA(*VColour::TealColour(), 0, 128, 128, 255);
  EXPECT_EQ(VColour::GreyColour(), VColour::GreyColour());
  VColour* before = VColour::RedColour();
  // Pointers to shared colours taken earlier must not be used after this call. `before` is
  // therefore not read through, nor compared, since a new object may get the same address.
  VColour::ReleaseSharedColours();
  VColour* after = VColour::RedColour();  // made again on first use
  ExpectRGBA(*after, 255, 0, 0, 255);
  (void)before;
}

TEST(Colour, TextForms) {
  const VColour c(10, 20, 30, 255);
  VString* plain = c.CreateDescription(0);
  VString* bracketed = c.CreateDescription(1);
  VString* other = c.CreateDescription(2);
  EXPECT_STREQ(plain->CString(), "10, 20, 30, 255");
  EXPECT_STREQ(bracketed->CString(), "[r:10 g:20 b:30 a:255]");
  EXPECT_STREQ(other->CString(), "");
  VColour back;
  back.SetFromString(*plain);
  ExpectRGBA(back, 10, 20, 30, 255);
  back.SetRGBA(0, 0, 0, 0);
  back.SetFromString(*bracketed);
  ExpectRGBA(back, 10, 20, 30, 255);
  plain->Release();
  bracketed->Release();
  other->Release();

  // Each separated piece fills the next component. A piece without digits gives 0, a minus sign is
  // skipped so that -5 reads as 5, too large numbers end at 255, and pieces after the fourth are
  // ignored. Missing components become 0, alpha included, so "1 2 3" is fully transparent.
  struct Case {
    const char* text;
    int32_t r, g, b, a;
  } cases[] = {{"1 2 3", 1, 2, 3, 0},
               {"[r:300 g:-5 b:7 a:9]", 255, 5, 7, 9},
               {"", 0, 0, 0, 0},
               {"x y 4 5 6", 0, 0, 4, 5},
               {"99999999999999999999 1 1 1", 255, 1, 1, 1}};
  for (const Case& t : cases) {
    VColour colour(9, 9, 9, 9);
    colour.SetFromString(VString(t.text));
    ExpectRGBA(colour, t.r, t.g, t.b, t.a);
  }
}

TEST(Colour, CopyAndEquality) {
  VColour red(255, 0, 0, 255, "one");
  VObject* copy = red.Copy();  // the base copy: a new colour from the class, nothing copied
  ASSERT_NE(copy, nullptr);
  ExpectRGBA(*static_cast<VColour*>(copy), 0, 0, 0, 255);
  copy->Release();
  VColour other(255, 0, 0, 255, "two");
  // Equality looks at the components and not at the names, whereas assignment below carries the
  // name along.
  EXPECT_TRUE(red.IsEqual(&other));
  other.SetAlpha(254);
  EXPECT_FALSE(red.IsEqual(&other));
  VColour assigned;
  assigned = red;
  ExpectRGBA(assigned, 255, 0, 0, 255);
  EXPECT_STREQ(assigned.GetName(), "one");
}

TEST(Colour, NamedColourList) {
  // Other tests may have left named colours in the list, so the counts are relative to this one.
  const int32_t base = VColour::NamedColourCount();
  {
    VColour c(1, 2, 3);
    c.SetName("first");
    c.SetName("second");
    EXPECT_EQ(VColour::NamedColourCount(), base + 1);
    c.SetName(c.GetName());  // naming with its own name keeps the text
    EXPECT_STREQ(c.GetName(), "second");
    // One reference belongs to the variable and one to the list. Renaming must not add another
    // entry or reference.
    EXPECT_EQ(c.GetRetainCount(), 2);
  }
  EXPECT_EQ(VColour::NamedColourCount(), base);

  VColour* heap = new VColour(4, 5, 6, 255, "heap");
  EXPECT_EQ(VColour::NamedColourCount(), base + 1);
  heap->SetName(nullptr);
  EXPECT_EQ(VColour::NamedColourCount(), base);
  EXPECT_EQ(heap->GetRetainCount(), 1);

  // A colour whose only reference is the list's is destroyed when its name is cleared.
  heap->SetName("again");
  heap->Release();
  EXPECT_EQ(heap->GetRetainCount(), 1);
  // This drops the last reference, so `heap` is gone afterwards and just the list's count may be
  // checked.
  heap->SetName(nullptr);
  EXPECT_EQ(VColour::NamedColourCount(), base);
}

TEST(Colour, ReleasingSharedColoursDropsNamedHeapColours) {
  VColour* heap = new VColour(4, 5, 6, 255, "kept by list");
  heap->Release();  // only the list holds it now
  VColour::ReleaseSharedColours();
  // The list is emptied completely, so the count is 0 and not a starting value.
  EXPECT_EQ(VColour::NamedColourCount(), 0);
}

}  // namespace
}  // namespace VFoundation

namespace VFoundation {
namespace {

using xmltest::ReadXML;
using xmltest::WriteXML;

TEST(ColourXML, WritesTheBracketedTextAndReadsItBack) {
  VColour colour(10, 20, 30, 40, "named");
  const std::string text = WriteXML(&colour);
  EXPECT_NE(text.find("colour=\"[r:10 g:20 b:30 a:40]\""), std::string::npos) << text;
  EXPECT_EQ(text.find("named"), std::string::npos) << text;  // the name is not written
  VColour back;
  ASSERT_TRUE(ReadXML(text, &back));
  ExpectRGBA(back, 10, 20, 30, 40);
  EXPECT_EQ(back.GetName(), nullptr);
}

TEST(ColourXML, ReadsComponentAttributes) {
  VColour colour(1, 2, 3, 4);
  // As an attribute, -5 is clamped to 0; in the text form the same characters would read as 5.
  ASSERT_TRUE(ReadXML("<root><VColour red=\"300\" blue=\"-5\"/></root>", &colour));
  ExpectRGBA(colour, 255, 2, 0, 4);  // present ones clamped, missing ones kept
  ASSERT_TRUE(ReadXML("<root><VColour colour=\"10, 20, 30, 255\" red=\"1\"/></root>", &colour));
  ExpectRGBA(colour, 10, 20, 30, 255);  // the text form wins
}

}  // namespace
}  // namespace VFoundation
