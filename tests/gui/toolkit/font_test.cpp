/*
 * Checks how fonts pick a face, parse and print themselves, pass through XML, get copied and
 * measure bitmap glyphs. Most tests set a font up and compare its font string, which joins name,
 * size, angle and weight, so one comparison covers all four. The fixture supplies a fixed list of
 * installed faces. The lookup test runs without it and asks the real machine, so it also has to
 * clear the shared font lists itself.
 */
#include "gui/toolkit/font.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/core/exception.h"
#include "foundation/core/xml_file.h"
#include "foundation/support/xml_test_support.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "platform/gui/text.h"

namespace {

using VApplication::VBitmapFont;
using VApplication::VFont;
using VFoundation::VOwned;
using VFoundation::VString;

std::string FontString(VFont* font) {
  VOwned<VString> text(font->GetFontString());
  return text->CString();
}

class FontTest : public ::testing::Test {
 protected:
  // Lookups see these four faces instead of the machine's own, so the expected fallbacks hold on
  // every machine that runs the tests.
  toolkittest::FaceList m_faces{{"Arial", "Liberation Sans", "Verdana", "DejaVu Sans"}};
};

TEST_F(FontTest, UninstalledFacesFallBackButKeepTheirName) {
  VOwned<VFont> font(new VFont());
  // A size of 0 becomes 14. The name asked for is kept for printing, while the face actually used
  // falls back to Arial.
  EXPECT_TRUE(font->SetFont(VString("Frutiger Black"), 0, 0.0, 0));
  EXPECT_STREQ(font->GetName().CString(), "Frutiger Black");
  EXPECT_STREQ(font->GetFace().CString(), "Arial");
  EXPECT_EQ(font->GetSize(), 14);
  EXPECT_EQ(FontString(font.get()), "Frutiger Black,14,0.0,normal");
  ASSERT_NE(font->GetTextFont(), nullptr);
  EXPECT_NEAR(font->GetTextFont()->Measure("Hz").height, 14, 1);

  font->SetFont(VString("arial"), 12, 0.0, 1);  // faces compare case-sensitively
  EXPECT_STREQ(font->GetFace().CString(), "Arial");
  EXPECT_STREQ(font->GetName().CString(), "arial");
  font->SetFont(VString("DejaVu Sans"), 12, 0.0, 1);
  EXPECT_STREQ(font->GetFace().CString(), "DejaVu Sans");
}

// Without a face source the machine is asked about the faces named, one at a time: the list
// holds the default face and the installed faces asked for, not every family of the machine.
TEST(FaceLookup, TheMachineIsAskedOnlyAboutTheFacesNamed) {
  // The lists are shared by the whole process, so they are emptied first; otherwise faces looked
  // up by earlier tests would spoil the count below.
  VApplication::VFontManager::FreeFontLists();
  using VApplication::VFontManager::FontExists;
  EXPECT_TRUE(FontExists(VString("Liberation Sans")));
  EXPECT_FALSE(FontExists(VString("No Such Face")));
  // The same miss is asked twice: the answer must stay false, and neither miss may add an entry to
  // the list.
  EXPECT_FALSE(FontExists(VString("No Such Face")));
  EXPECT_FALSE(FontExists(VString("liberation sans")));
  EXPECT_TRUE(FontExists(VString("Arial")));
  EXPECT_TRUE(FontExists(VString("Liberation Sans")));
  EXPECT_EQ(VApplication::VFontManager::FontCount(), 2);  // "Arial" and "Liberation Sans"
  EXPECT_GT(platform::gui::InstalledFaceNames().size(), 2u);
  VOwned<VFont> font(new VFont());
  font->SetFont(VString("No Such Face"), 12, 0.0, 0);
  EXPECT_STREQ(font->GetFace().CString(), "Arial");
  ASSERT_NE(font->GetTextFont(), nullptr);
  // Drops what this test loaded from the real machine, so that later tests start from their own
  // face list.
  VApplication::VFontManager::FreeFontLists();
  VFont::FreeDefaultFont();
}

TEST_F(FontTest, TheFallbackOrderEndsWithCourierNew) {
  // Each row removes the winner of an earlier choice: Helvetica beats Verdana, Monaco beats
  // Verdana, and Verdana wins alone. DejaVu Sans is not among the fallbacks, so Courier New is
  // chosen although the list does not contain it.
  const struct {
    std::vector<std::string> faces;
    const char* face;
  } cases[] = {
      {{"Helvetica", "Verdana"}, "Helvetica"},
      {{"Verdana", "Monaco"}, "Monaco"},
      {{"Verdana"}, "Verdana"},
      {{"DejaVu Sans"}, "Courier New"},
      {{}, "Courier New"},
  };
  for (const auto& c : cases) {
    // Takes the place of the fixture's list for one pass. It is declared before the font, so it is
    // destroyed after it.
    toolkittest::FaceList machine(c.faces);
    VOwned<VFont> font(new VFont());
    font->SetFont(VString("Frutiger"), 10, 0.0, 0);
    EXPECT_STREQ(font->GetFace().CString(), c.face);
  }
}

TEST_F(FontTest, EscapementIsTheAngleTimesTenTruncated) {
  // Truncation goes toward zero: -12.34 times ten is -123.4 and gives -123, not -124, and -0.05
  // gives 0. The baseline angle itself keeps its full value.
  const struct {
    double angle;
    int32_t escapement;
  } cases[] = {{12.34, 123}, {-0.05, 0}, {-12.34, -123}, {90.0, 900}};
  VOwned<VFont> font(new VFont());
  for (const auto& c : cases) {
    font->SetFont(VString("Arial"), 14, c.angle, 0);
    EXPECT_EQ(font->GetEscapement(), c.escapement) << c.angle;
    EXPECT_DOUBLE_EQ(font->GetBaselineAngle(), c.angle);
  }
}

TEST_F(FontTest, FontStringsReadBack) {
  // A size of -3 becomes 14, missing fields take the defaults, and a fifth field is ignored. The
  // weight word is case-sensitive, so "Bold" reads as normal. Unlike SetFont, a string that names
  // a missing face keeps that face instead of falling back.
  const struct {
    const char* text;
    const char* name;
    const char* face;
    int32_t size;
    double angle;
    int32_t weight;
  } cases[] = {
      {"Verdana,-3,45.0,bold", "Verdana", "Verdana", 14, 45.0, 1},
      {"Verdana,20", "Verdana", "Verdana", 20, 0.0, 0},
      {"Verdana,9,1.5,Bold,extra", "Verdana", "Verdana", 9, 1.5, 0},
      // Not installed: only name, face and size change.
      {"Gone,11,30.0,bold", "Gone", "Gone", 11, 0.0, 0},
  };
  for (const auto& c : cases) {
    VOwned<VFont> font(new VFont());
    font->SetFromString(VString(c.text));
    EXPECT_STREQ(font->GetName().CString(), c.name) << c.text;
    EXPECT_STREQ(font->GetFace().CString(), c.face) << c.text;
    EXPECT_EQ(font->GetSize(), c.size) << c.text;
    EXPECT_DOUBLE_EQ(font->GetBaselineAngle(), c.angle) << c.text;
    EXPECT_EQ(font->GetWeight(), c.weight) << c.text;
  }
  VOwned<VFont> font(new VFont());
  EXPECT_EQ(FontString(font.get()), "Arial,14,0.0,normal");
}

TEST_F(FontTest, XmlWritesOnlyWhatDiffersAndReadsPartialElements) {
  VOwned<VFont> font(new VFont());
  EXPECT_EQ(VFoundation::xmltest::WriteXML(font.get()),
            VFoundation::xmltest::WriteXML(font.get()));  // stable
  const std::string written = VFoundation::xmltest::WriteXML(font.get());
  // Size and name are written even when they hold the defaults; angle and weight are left out
  // while they do.
  EXPECT_NE(written.find("vSize=\"14\""), std::string::npos) << written;
  EXPECT_NE(written.find("fontName=\"Arial\""), std::string::npos) << written;
  EXPECT_EQ(written.find("baselineAngle"), std::string::npos) << written;
  EXPECT_EQ(written.find("weight"), std::string::npos) << written;

  auto read = [](VFont* target, const char* attributes) {
    const std::string xml = std::string("<root><VFont ") + attributes + "/></root>";
    EXPECT_TRUE(VFoundation::xmltest::ReadXML(xml, target)) << xml;
  };
  {  // vSize alone: the default font
    VOwned<VFont> target(new VFont());
    target->SetFont(VString("Verdana"), 20, 10.0, 1);
    // The 30 is not used either: without a font name the whole font returns to Arial 14, whatever
    // it was before.
    read(target.get(), "vSize=\"30\"");
    EXPECT_EQ(FontString(target.get()), "Arial,14,0.0,normal");
  }
  {  // fontName alone: the names change, the size and platform font stay
    VOwned<VFont> target(new VFont());
    target->SetFont(VString("Verdana"), 20, 0.0, 0);
    // Comparing the pointer before and after the read shows that the platform font was not
    // rebuilt, even though the face name changed.
    const platform::gui::TextFont* before = target->GetTextFont();
    read(target.get(), "fontName=\"DejaVu Sans\"");
    EXPECT_STREQ(target->GetName().CString(), "DejaVu Sans");
    EXPECT_STREQ(target->GetFace().CString(), "DejaVu Sans");
    EXPECT_EQ(target->GetSize(), 20);
    EXPECT_EQ(target->GetTextFont(), before);
  }
  {  // neither: nothing changes but the angle and weight read as absent
    VOwned<VFont> target(new VFont());
    target->SetFont(VString("Verdana"), 20, 0.0, 0);
    read(target.get(), "other=\"1\"");
    EXPECT_EQ(FontString(target.get()), "Verdana,20,0.0,normal");
  }
  {  // both, with angle and weight
    VOwned<VFont> target(new VFont());
    read(target.get(), "vSize=\"11\" fontName=\"Verdana\" baselineAngle=\"90\" weight=\"bold\"");
    EXPECT_EQ(FontString(target.get()), "Verdana,11,90.0,bold");
    // Writing and reading into a fresh font must bring back all four properties, including the
    // angle and weight that are omitted at their defaults.
    VOwned<VFont> back(new VFont());
    EXPECT_TRUE(
        VFoundation::xmltest::ReadXML(VFoundation::xmltest::WriteXML(target.get()), back.get()));
    EXPECT_EQ(FontString(back.get()), "Verdana,11,90.0,bold");
  }
}

TEST_F(FontTest, CopiesAreFontsOfTheirOwn) {
  VOwned<VFont> font(new VFont());
  font->SetFont(VString("Verdana"), 18, 0.0, 1);
  VOwned<VFont> copy(new VFont(*font));
  EXPECT_EQ(FontString(copy.get()), "Verdana,18,0.0,bold");
  EXPECT_NE(copy->GetTextFont(), nullptr);
  VOwned<VBitmapFont> bitmap(new VBitmapFont());
  // Copy returns an object the caller owns, here seen only as a VObject, so the class is checked
  // at run time.
  VOwned<VFoundation::VObject> plain(bitmap->Copy());
  EXPECT_TRUE(plain->IsMemberOfClass(VFont::GetClass()));
}

TEST_F(FontTest, DefaultFontIsSharedAndRebuilt) {
  // The shared font belongs to the toolkit, so it is not put in a VOwned. After FreeDefaultFont
  // this pointer must not be used; the last check therefore asks only for a non-null font and does
  // not compare addresses.
  VFont* shared = VFont::GetDefaultFont();
  EXPECT_EQ(VFont::GetDefaultFont(), shared);
  EXPECT_EQ(FontString(shared), "Arial,14,0.0,normal");
  VFont::FreeDefaultFont();
  EXPECT_NE(VFont::GetDefaultFont(), nullptr);
}

TEST_F(FontTest, BitmapFontsMeasureTheirRangeAndRefuseOthers) {
  VOwned<VBitmapFont> font(new VBitmapFont());
  // Before a range is set, character 0 measures 0 and 'a' throws, while GetCharRect answers with
  // an empty-width rectangle 14 high instead of throwing.
  EXPECT_EQ(font->GetCharWidth(0), 0);
  EXPECT_EQ(font->GetCharRect('q'), VFoundation::SRect(0, 0, 0, 14));
  try {
    font->GetCharWidth('a');
    FAIL() << "no exception";
  } catch (const VFoundation::VException& exception) {
    EXPECT_STREQ(exception.GetDescriptionText().CString(), "tried to get bad character from font");
  }
  font->SetCharacterRange('0', '9');
  // The digits sit side by side, 7 pixels each, so '5' starts at 5 * 7 = 35 and "2024" measures 4
  // * 7 = 28.
  for (int c = '0'; c <= '9'; ++c) font->SetGlyph(static_cast<uint8_t>(c), (c - '0') * 7, 7);
  // The space lies outside the range '0' to '9' but may still have a glyph. GetCharRect uses it
  // for characters out of range, such as 'x'; measuring a string with such a character throws.
  font->SetGlyph(' ', 70, 4);
  EXPECT_EQ(font->GetStringWidth("2024"), 28);
  EXPECT_EQ(font->GetStringWidth(""), 0);
  EXPECT_EQ(font->GetTextExtent(VString("99")), VFoundation::SSize(14, 14));
  EXPECT_EQ(font->GetCharRect('5'), VFoundation::SRect(35, 0, 7, 14));
  EXPECT_EQ(font->GetCharRect('x'), VFoundation::SRect(70, 0, 4, 14));
  EXPECT_THROW(font->GetStringWidth("2a"), VFoundation::VException);
}

}  // namespace
