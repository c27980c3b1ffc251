/*
 * Exercises CtrlStyle through its registry, option bits, XML form and property dictionaries. A
 * style enters one global registry when constructed; the tests drop their own reference at once
 * and go on using the pointer, which stays valid until the registry is cleared, as the fixture
 * does after each test. SampleStyle serializes its attributes by hand, while TableStyle and
 * TableSubStyle describe theirs in field tables that drive XML, properties and option names. The
 * checks centre on what a read replaces, resets or keeps.
 */
#include "gui/toolkit/ctrl_style.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "foundation/containers/dictionary.h"
#include "foundation/core/object_array.h"
#include "foundation/media/colour.h"
#include "foundation/media/image.h"
#include "foundation/media/image_io.h"
#include "foundation/support/xml_test_support.h"
#include "foundation/text/value.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/toolkit_test_support.h"

namespace {

using VCtrl::CtrlStyle;
using VFoundation::VColour;
using VFoundation::VDictionary;
using VFoundation::VImage;
using VFoundation::VOwned;
using VFoundation::VString;
using VFoundation::xmltest::ReadXML;
using VFoundation::xmltest::WriteXML;

// A style with one attribute of each kind, written the way every style subclass is.
class SampleStyle : public CtrlStyle {
 public:
  // Hands CtrlStyle's class to the base, since this type declares none of its own. The keys have
  // to exist before SerializeAsXML passes them on.
  SampleStyle() : CtrlStyle(CtrlStyle::GetClass(), 0), m_fill(255, 255, 255) {
    CtrlStyle::InternKey(&s_keyImage, "imBackground");
    CtrlStyle::InternKey(&s_keyColour, "colFill");
    CtrlStyle::InternKey(&s_keyInt, "intEdge");
  }
  // m_image is a raw pointer that owns one reference, so it is given back here; it stays null for
  // a style that never loaded an image.
  ~SampleStyle() override {
    if (m_image) m_image->Release();
  }
  // One function serves both directions: the helpers take the address of each field, so the same
  // lines load the fields on a read and emit them on a write. The base call's result is handed on
  // unchanged.
  bool SerializeAsXML(VFoundation::VXMLFile* file) override {
    const bool reading = CtrlStyle::SerializeAsXML(file);
    SerializeImageAttribute(file, s_keyImage, &m_image);
    // White does two jobs as the default: a read without colFill sets it, and a write leaves
    // colFill out when the field equals it.
    SerializeColourAttribute(file, s_keyColour, &m_fill, *VColour::WhiteColour());
    SerializeIntAttribute(file, s_keyInt, &m_edge, 4);
    return reading;
  }
  VImage* m_image = nullptr;
  VColour m_fill;
  int32_t m_edge = 4;
  static VString* s_keyImage;
  static VString* s_keyColour;
  static VString* s_keyInt;
};
VString* SampleStyle::s_keyImage = nullptr;
VString* SampleStyle::s_keyColour = nullptr;
VString* SampleStyle::s_keyInt = nullptr;

class StyleTest : public ::testing::Test {
 protected:
  // Tests look styles up by name and count registry entries, so leftovers from one test would
  // change the results of the next.
  void TearDown() override { CtrlStyle::ClearRegistry(); }
  toolkittest::FaceList m_faces{{"Arial", "Verdana"}};
};

// A new style: the creator's reference is dropped, the registry keeps the style.
CtrlStyle* NewStyle(const char* name = nullptr, uint32_t options = 0) {
  auto* style = new CtrlStyle(nullptr, options);
  if (name) style->SetName(name);
  style->Release();
  // The caller gets a borrowed pointer: it must not be released again, and it needs a Retain to
  // outlive a cleared registry.
  return style;
}

TEST_F(StyleTest, StylesAreRegisteredAtOnceAndFoundByName) {
  CtrlStyle* unnamed = NewStyle();
  EXPECT_TRUE(CtrlStyle::GetRegistry()->ContainsObject(unnamed));
  EXPECT_EQ(CtrlStyle::FindStyle(""), nullptr);
  // The casts pick the overload; a bare nullptr would fit both pointer types equally well.
  EXPECT_EQ(CtrlStyle::FindStyle(static_cast<const VString*>(nullptr)), nullptr);
  EXPECT_EQ(CtrlStyle::FindStyle(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_TRUE(ReadXML("<root><CtrlStyle name=\"knob1\"/></root>", unnamed));
  EXPECT_EQ(CtrlStyle::FindStyle("knob1"), unnamed);

  // Duplicate names are allowed: both styles stay registered, hence the count of 2, but only the
  // older one is reachable by name.
  CtrlStyle* second = NewStyle("knob1");
  EXPECT_EQ(CtrlStyle::FindStyle("knob1"), unnamed);  // the first of equal names
  EXPECT_EQ(CtrlStyle::FindStyle("Knob1"), nullptr);
  EXPECT_EQ(CtrlStyle::GetRegistry()->Count(), 2);
  EXPECT_NE(second, unnamed);
}

TEST_F(StyleTest, ClearingTheRegistryKeepsStylesThatControlsHold) {
  CtrlStyle* held = NewStyle("held");
  NewStyle("loose");
  held->Retain();  // as a control holds its style
  // Read while both styles are alive, so the later checks are differences: one fewer after the
  // clear, two fewer after the Release.
  const int32_t live = CtrlStyle::GetClass()->GetLiveCount();
  CtrlStyle::ClearRegistry();
  EXPECT_EQ(CtrlStyle::GetClass()->GetLiveCount(), live - 1);
  EXPECT_EQ(CtrlStyle::FindStyle("held"), nullptr);
  EXPECT_STREQ(held->GetName().CString(), "held");  // still valid
  held->Release();
  EXPECT_EQ(CtrlStyle::GetClass()->GetLiveCount(), live - 2);
}

TEST_F(StyleTest, OptionFlagsAreWrittenOnlyWhenSet) {
  // Options are a sum of bits: 2 is noDefaultDrawing alone, and 5 is 1 + 4, highlight with
  // noMouseOverEvent. The absent texts are bare names without a value, so a flag written as false
  // would fail as well.
  const struct {
    uint32_t options;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  } cases[] = {
      {0, {}, {"highlight", "noDefaultDrawing", "noMouseOverEvent"}},
      {2, {"noDefaultDrawing=\"true\""}, {"highlight", "noMouseOverEvent"}},
      {5, {"highlight=\"true\"", "noMouseOverEvent=\"true\""}, {"noDefaultDrawing"}},
  };
  for (const auto& c : cases) {
    CtrlStyle* style = NewStyle("s", c.options);
    const std::string xml = WriteXML(style);
    for (const char* text : c.present) EXPECT_NE(xml.find(text), std::string::npos) << xml;
    for (const char* text : c.absent) EXPECT_EQ(xml.find(text), std::string::npos) << xml;
  }
}

// A read rebuilds the flags instead of adding to them. From 5, the first text leaves just 2; the
// second drops that 2, takes "maybe" as not set and ends at 4. Both "yes" and "true" count as set.
TEST_F(StyleTest, ReadingSetsAndClearsEveryFlag) {
  CtrlStyle* style = NewStyle("s", 1 | 4);
  EXPECT_TRUE(ReadXML("<root><CtrlStyle name=\"s\" noDefaultDrawing=\"yes\"/></root>", style));
  EXPECT_EQ(style->GetOptions(), 2u);  // no "highlight": bit 1 cleared
  EXPECT_TRUE(
      ReadXML("<root><CtrlStyle highlight=\"maybe\" noMouseOverEvent=\"true\"/></root>", style));
  EXPECT_EQ(style->GetOptions(), 4u);
  EXPECT_STREQ(style->GetName().CString(), "");  // an absent name reads as the empty text
}

// Two numberings meet here. Names count from 1, so 3 names bit 4, with 0 answering like 1 and 4
// giving an empty text; HasOptionIndex and SetOptionIndex count from 0, so index 2 is 1 << 2 = 4.
TEST_F(StyleTest, OptionIndicesCountFromOneForNamesAndZeroForBits) {
  CtrlStyle* style = NewStyle("s", 4);
  EXPECT_STREQ(style->GetOptionNameByIndex(3).CString(), "noMouseOverEvent");
  EXPECT_STREQ(style->GetOptionNameByIndex(1).CString(), "highlight");
  EXPECT_STREQ(style->GetOptionNameByIndex(0).CString(), "highlight");
  EXPECT_STREQ(style->GetOptionNameByIndex(4).CString(), "");
  EXPECT_STREQ(style->GetOptionName(8).CString(), "");
  EXPECT_TRUE(style->HasOptionIndex(2));
  EXPECT_FALSE(style->HasOptionIndex(0));
  style->SetOptionIndex(true, 0);
  EXPECT_EQ(style->GetOptions(), 5u);
  style->SetOption(false, 4);
  // Only bit 1 is left by now, yet a mask of 5 passes: HasOption asks whether any bit of the mask
  // is set, not all of them.
  EXPECT_TRUE(style->HasOption(1 | 4));
  EXPECT_FALSE(style->HasOption(4));
}

TEST_F(StyleTest, PropertiesRoundTrip) {
  CtrlStyle* style = NewStyle("panelA", 1 | 4);
  auto* font = new VApplication::VFont();
  font->SetFont(VString("Verdana"), 18, 0.0, 1);
  style->SetFont(font);
  font->Release();
  // GetProperties hands over a reference, which VOwned releases. Options are listed whether set or
  // not, so the count is 1 name + 3 options + 1 font = 5.
  VOwned<VDictionary> properties(style->GetProperties());
  ASSERT_EQ(properties->Count(), 5);
  const char* keys[] = {"name", "highlight", "noDefaultDrawing", "noMouseOverEvent", "font"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(static_cast<VString*>(properties->KeyAtIndex(i))->CString(), keys[i]);
  }
  // Starts with bit 2, which the source lacks, so ending at exactly 5 shows that bits are cleared
  // as well as set.
  CtrlStyle* other = NewStyle("other", 2);
  other->SetProperties(properties.get());
  EXPECT_EQ(other->GetOptions(), 5u);
  EXPECT_STREQ(other->GetName().CString(), "panelA");
  ASSERT_NE(other->GetFont(), nullptr);
  EXPECT_EQ(other->GetFont()->GetSize(), 18);
  EXPECT_NE(other->GetFont(), style->GetFont());  // a copy

  CtrlStyle* plain = NewStyle("plain");
  VOwned<VDictionary> defaults(plain->GetProperties());
  other->SetProperties(defaults.get());
  // plain was never given a font, yet its properties carry one under sm_keyFont, so this cast has
  // an object to work on.
  EXPECT_STREQ(static_cast<VApplication::VFont*>(defaults->ObjectForKey(CtrlStyle::sm_keyFont))
                   ->GetFace()
                   .CString(),
               "Arial");
  EXPECT_EQ(other->GetOptions(), 0u);
}

// The font travels as a nested VFont element whose name is the key "font", not as an attribute. A
// read without that child removes the font.
TEST_F(StyleTest, FontsAreChildElements) {
  CtrlStyle* style = NewStyle("labels");
  EXPECT_TRUE(ReadXML(
      "<root><CtrlStyle name=\"labels\"><VFont name=\"font\" vSize=\"11\" fontName=\"Verdana\"/>"
      "</CtrlStyle></root>",
      style));
  ASSERT_NE(style->GetFont(), nullptr);
  EXPECT_EQ(style->GetFont()->GetSize(), 11);
  const std::string xml = WriteXML(style);
  EXPECT_NE(xml.find("fontName=\"Verdana\""), std::string::npos) << xml;
  EXPECT_TRUE(ReadXML("<root><CtrlStyle name=\"labels\"/></root>", style));
  EXPECT_EQ(style->GetFont(), nullptr);
}

// A 2 x 2 TGA file written by the foundation's writer.
void WriteTarga(const std::filesystem::path& path) {
  VOwned<VImage> image(toolkittest::SolidImage(2, 2, 0xff102030, true));
  VFoundation::VImageIOTarga writer;
  ASSERT_TRUE(writer.SaveImageToFile(image.get(), VString(path.c_str())));
}

// Reads three texts into one style: all values good, all values unusable, none present. ReadXML
// succeeds each time, so a bad value is not an error of the read; it just leaves the field as it
// was.
TEST_F(StyleTest, BrokenAttributesKeepWhatTheStyleHad) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velmorin_style_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string image = (folder / "frame.tga").string();
  WriteTarga(image);
  auto* style = new SampleStyle();
  style->Release();  // held by the registry
  EXPECT_TRUE(ReadXML("<root><CtrlStyle name=\"f\" imBackground=\"" + image +
                          "\" colFill=\"[r:1 g:2 b:3 a:4]\" intEdge=\"9\"/></root>",
                      style));
  ASSERT_NE(style->m_image, nullptr);
  EXPECT_EQ(style->m_image->GetWidth(), 2);
  EXPECT_EQ(style->m_fill.GetBlue(), 3);
  EXPECT_EQ(style->m_edge, 9);
  // Kept to compare addresses: after the failed load the style must still hold this very object,
  // not just an equal image.
  VImage* loaded = style->m_image;
  EXPECT_TRUE(ReadXML("<root><CtrlStyle name=\"f\" imBackground=\"" +
                          (folder / "gone.tga").string() +
                          "\" colFill=\"red\" intEdge=\"nine\"/></root>",
                      style));
  EXPECT_EQ(style->m_image, loaded);
  EXPECT_EQ(style->m_fill.GetBlue(), 3);
  EXPECT_EQ(style->m_edge, 9);
  EXPECT_TRUE(ReadXML("<root><CtrlStyle name=\"f\"/></root>", style));
  EXPECT_EQ(style->m_fill.GetBlue(), 255);  // an absent colour is the default

  const std::string xml = WriteXML(style);
  EXPECT_NE(xml.find("imBackground=\"" + image + "\""), std::string::npos) << xml;
  EXPECT_EQ(xml.find("colFill"), std::string::npos) << xml;  // equal to the default
  std::filesystem::remove_all(folder);
}

TEST_F(StyleTest, DictionaryHelpersFallBackToDefaults) {
  VOwned<VDictionary> dictionary(new VDictionary());
  const VString colourKey("colBorder");
  const VString intKey("intSize");
  const VString imageKey("imOverlay");
  VColour colour;
  CtrlStyle::GetColour(dictionary.get(), &colour, &colourKey, VColour(9, 8, 7));
  EXPECT_EQ(colour.GetRed(), 9);
  CtrlStyle::PutColour(dictionary.get(), VColour(1, 2, 3), &colourKey);
  CtrlStyle::GetColour(dictionary.get(), &colour, &colourKey, VColour(9, 8, 7));
  EXPECT_EQ(colour.GetRed(), 1);
  EXPECT_EQ(CtrlStyle::GetIntValue(dictionary.get(), &intKey, 5), 5);
  CtrlStyle::PutInt(dictionary.get(), 12, &intKey);
  EXPECT_EQ(CtrlStyle::GetIntValue(dictionary.get(), &intKey, 5), 12);
  CtrlStyle::PutInt(nullptr, 12, &intKey);  // needs a dictionary
  // Starts out non-null so that the null below must come from GetObject.
  VImage* image = toolkittest::SolidImage(2, 2, 0xff000000);
  CtrlStyle::PutObject(dictionary.get(), nullptr, &imageKey);
  CtrlStyle::GetObject(dictionary.get(), &image, &imageKey);
  EXPECT_EQ(image, nullptr);  // an empty name: no image
}

// A style whose fields are a table, one of each kind and form, and a subclass adding its own.
class TableStyle : public CtrlStyle {
  VDECLARE_CLASS(TableStyle)
  static constexpr uint32_t kOptLoud = 8;
  // The base class uses bits 1, 2 and 4 of the same options value, so this class takes 8 and 16
  // and its subclass 32 and 64.
  static constexpr uint32_t kOptQuiet = 16;
  // A subclass passes its own class; null stands for TableStyle itself. The starting values equal
  // the defaults in the table, with kOptLoud set because optLoud defaults to true.
  explicit TableStyle(VFoundation::VClass* cls = nullptr)
      : CtrlStyle(cls ? cls : GetClass(), kOptLoud), m_fill(1, 2, 3), m_edge(4) {}

  VColour m_fill;
  VColour m_notch;
  VFoundation::VObjectRef<VImage> m_image;
  int32_t m_edge;
  int32_t m_steps = 2;
  double m_scale = 0.5;

 private:
  // The span points into the array, so the array has to be static to outlive the call; registering
  // and unregistering thus get the same fields.
  static std::span<StyleField> Fields() {
    // Row order is the order in XML. Rank(1) moves colFill behind this class's other fields in the
    // properties only. An option row may carry a second name: bit 16 is optQuiet in XML but quiet
    // among the properties. KeepWhenAbsent makes SetProperties keep the value when the key is
    // missing instead of taking the default.
    static StyleField fields[] = {
        ColourField<&TableStyle::m_fill>("colFill", {&VFoundation::ConstantColour<1, 2, 3>})
            .Rank(1),
        OptionField("optLoud", kOptLoud, true),
        ImageField<&TableStyle::m_image>("imBack").KeepWhenAbsent(),
        IntField<&TableStyle::m_edge>("edge", 4),
        IntField<&TableStyle::m_steps>("steps", 2)
            .InXML(FieldForm::kAttributeUnlessDefault)
            .KeepWhenAbsent(),
        DoubleField<&TableStyle::m_scale>("scale", 0.5).InXML(FieldForm::kAttributeUnlessDefault),
        OptionField("optQuiet", kOptQuiet, false, "quiet"),
        ColourField<&TableStyle::m_notch>("colNotch", {&VFoundation::ConstantColour<0, 0, 0>})
            .InXML(FieldForm::kElement)
            .KeepWhenAbsent(),
    };
    return fields;
  }
  static void InitializeClass() { RegisterFields(GetClass(), Fields()); }
  static void FinalizeClass() { UnregisterFields(Fields()); }
};
VIMPLEMENT_CLASS_INIT(TableStyle, CtrlStyle, &TableStyle::InitializeClass,
                      &TableStyle::FinalizeClass)

class TableSubStyle : public TableStyle {
  VDECLARE_CLASS(TableSubStyle)
  static constexpr uint32_t kOptSoft = 32;
  static constexpr uint32_t kOptHidden = 64;
  TableSubStyle() : TableStyle(GetClass()) {}
  int32_t m_depth = 0;
  VFoundation::SPoint m_corner{3, 4};

 private:
  static std::span<StyleField> Fields() {
    // The parent's rows still apply and come first. The optQuiet row repeats the parent's bit with
    // kParentName, so the name quiet stays in force.
    static StyleField fields[] = {
        IntField<&TableSubStyle::m_depth>("depth", 0),
        OptionField("optQuiet", kOptQuiet, false, kParentName),
        OptionField("optSoft", kOptSoft, false),
        PointField<&TableSubStyle::m_corner>("corner"),
        OptionField("optHidden", kOptHidden, false).InXML(FieldForm::kNone),
    };
    return fields;
  }
  static void InitializeClass() { RegisterFields(GetClass(), Fields()); }
  static void FinalizeClass() { UnregisterFields(Fields()); }
};
VIMPLEMENT_CLASS_INIT(TableSubStyle, TableStyle, &TableSubStyle::InitializeClass,
                      &TableSubStyle::FinalizeClass)

template <class Style>
Style* NewTableStyle() {
  auto* style = new Style();
  style->Release();
  return style;
}

std::vector<std::string> Keys(VDictionary* properties) {
  std::vector<std::string> keys;
  for (int32_t i = 0; i < properties->Count(); ++i) {
    keys.emplace_back(static_cast<VString*>(properties->KeyAtIndex(i))->CString());
  }
  return keys;
}

TEST_F(StyleTest, TableFieldsAreWrittenInTableOrderParentsFirst) {
  TableSubStyle* style = NewTableStyle<TableSubStyle>();
  style->SetName("t");
  // Defaults: options and colour attributes equal to their defaults and the fields written
  // only when changed stay out; plain integers and element colours are always written.
  EXPECT_EQ(WriteXML(style),
            "<root>\n    <TableSubStyle name=\"t\" edge=\"4\" depth=\"0\">\n"
            "        <VColour name=\"colNotch\" colour=\"[r:0 g:0 b:0 a:255]\" />\n"
            "        <VPoint name=\"corner\" x=\"3\" y=\"4\" />\n"
            "    </TableSubStyle>\n</root>\n");
  style->m_fill = VColour(9, 9, 9);
  style->m_steps = 3;
  style->m_scale = 0.25;
  style->m_depth = 7;
  // Replaces the options outright with 16 + 32 + 64 = 112. That drops kOptLoud, whose default is
  // true, and so optLoud="false" has to be written.
  style->SetOptions(TableStyle::kOptQuiet | TableSubStyle::kOptSoft | TableSubStyle::kOptHidden);
  // The attributes in table order, the parent's first; child elements follow them.
  const std::string xml = WriteXML(style);
  const char* inOrder[] = {"name=\"t\"",        "colFill=",
                           "optLoud=\"false\"", "edge=\"4\"",
                           "steps=\"3\"",       "scale=\"0.25",
                           "optQuiet=\"true\"", "depth=\"7\"",
                           "optSoft=\"true\"",  "<VColour name=\"colNotch\""};
  size_t at = 0;
  for (const char* text : inOrder) {
    // Each search starts at the previous match, so a text that stands earlier in the XML isn't
    // found and the order is proved along with the presence.
    const size_t found = xml.find(text, at);
    ASSERT_NE(found, std::string::npos) << text << " in " << xml;
    at = found;
  }
  EXPECT_EQ(xml.find("optHidden"), std::string::npos) << xml;  // among the properties only
}

TEST_F(StyleTest, TableFieldsReadBackAndBrokenTextKeepsTheValue) {
  TableSubStyle* style = NewTableStyle<TableSubStyle>();
  EXPECT_TRUE(ReadXML(
      "<root><TableSubStyle name=\"t\" colFill=\"[r:5 g:6 b:7 a:8]\" optLoud=\"false\" edge=\"11\""
      " steps=\"3\" scale=\"2.5\" optSoft=\"true\" depth=\"-2\">"
      "<VColour name=\"colNotch\" colour=\"[r:40 g:41 b:42 a:43]\"/>"
      "<VPoint name=\"corner\" x=\"-1\" y=\"9\"/></TableSubStyle></root>",
      style));
  EXPECT_EQ(style->m_fill.GetAlpha(), 8);
  EXPECT_EQ(style->GetOptions(), TableSubStyle::kOptSoft);
  EXPECT_EQ(style->m_edge, 11);
  EXPECT_EQ(style->m_steps, 3);
  EXPECT_EQ(style->m_scale, 2.5);
  EXPECT_EQ(style->m_depth, -2);
  EXPECT_EQ(style->m_notch.GetBlue(), 42);
  EXPECT_EQ(style->m_corner, VFoundation::SPoint(-1, 9));
  // Broken integers keep what the style had; an absent colour attribute is the default,
  // absent integers, doubles and elements keep the value.
  EXPECT_TRUE(
      ReadXML("<root><TableSubStyle name=\"t\" edge=\"x\" depth=\"9999999999\"/></root>", style));
  EXPECT_EQ(style->m_fill.GetRed(), 1);
  // Absent options go to their defaults and don't keep: optLoud returns to true and optSoft to
  // false, so 32 becomes 8.
  EXPECT_EQ(style->GetOptions(), TableStyle::kOptLoud);
  EXPECT_EQ(style->m_edge, 11);
  EXPECT_EQ(style->m_steps, 3);
  // scale keeps 2.5 although its row has no KeepWhenAbsent; that mark matters for SetProperties,
  // where an absent scale goes back to 0.5.
  EXPECT_EQ(style->m_scale, 2.5);
  // 9999999999 is beyond the int32_t maximum of 2147483647 and counts as broken text; it is
  // neither cut off nor clamped.
  EXPECT_EQ(style->m_depth, -2);
  EXPECT_EQ(style->m_notch.GetBlue(), 42);
}

// The dictionary groups its entries otherwise than the XML: name, then the options of all classes,
// then the font, then the other fields by class. Within TableStyle the ranked colFill comes last.
TEST_F(StyleTest, TablePropertiesFollowTheRanksAndAbsentKeysKeepOrReset) {
  TableSubStyle* style = NewTableStyle<TableSubStyle>();
  style->SetName("t");
  VOwned<VDictionary> properties(style->GetProperties());
  EXPECT_EQ(Keys(properties.get()),
            (std::vector<std::string>{"name", "highlight", "noDefaultDrawing", "noMouseOverEvent",
                                      "optLoud", "quiet", "optSoft", "optHidden", "font", "imBack",
                                      "edge", "steps", "scale", "colNotch", "colFill", "depth",
                                      "corner"}));

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velmorin_table_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string image = (folder / "frame.tga").string();
  WriteTarga(image);
  TableSubStyle* other = NewTableStyle<TableSubStyle>();
  other->m_fill = VColour(9, 9, 9);
  other->m_edge = 1;
  other->m_steps = 8;
  other->m_scale = 4.0;
  other->m_notch = VColour(7, 7, 7);
  other->m_depth = 3;
  other->m_corner = VFoundation::SPoint(7, 8);
  VOwned<VDictionary> named(new VDictionary());
  const VString imageKey("imBack");
  auto* imageName = new VString(image.c_str());
  named->SetObjectForKey(imageName, const_cast<VString*>(&imageKey));
  imageName->Release();
  // With imBack the sole key, edge goes from 1 to 4, scale from 4.0 to 0.5 and depth from 3 to 0,
  // while steps and colNotch, marked KeepWhenAbsent, stay at 8 and 7.
  other->SetProperties(named.get());
  ASSERT_NE(other->m_image.Get(), nullptr);
  EXPECT_EQ(other->m_image->GetWidth(), 2);
  // Only the image given: the fields that keep keep, the others take their defaults.
  EXPECT_EQ(other->m_fill.GetRed(), 1);
  EXPECT_EQ(other->m_edge, 4);
  EXPECT_EQ(other->m_steps, 8);
  EXPECT_EQ(other->m_scale, 0.5);
  EXPECT_EQ(other->m_notch.GetRed(), 7);
  EXPECT_EQ(other->m_depth, 0);
  EXPECT_EQ(other->m_corner, VFoundation::SPoint(7, 8));  // a point is always kept
  VOwned<VDictionary> empty(new VDictionary());
  other->SetProperties(empty.get());
  EXPECT_NE(other->m_image.Get(), nullptr);  // kept when the key is absent
  // Here the imBack key is present but names no file, which clears the image; the empty dictionary
  // above had no such key and left it.
  other->SetProperties(properties.get());
  EXPECT_EQ(other->m_image.Get(), nullptr);  // an empty name: none
  EXPECT_EQ(other->m_corner, VFoundation::SPoint(3, 4));
  std::filesystem::remove_all(folder);
}

// The search starts at the object's own class and falls back to its parents. Asking a TableStyle
// for the subclass bit 32 gives an empty text, since a parent knows nothing of its subclass's
// rows.
TEST_F(StyleTest, TableOptionNamesComeFromTheMostDerivedClassThatNamesTheBit) {
  TableSubStyle* sub = NewTableStyle<TableSubStyle>();
  TableStyle* plain = NewTableStyle<TableStyle>();
  EXPECT_STREQ(sub->GetOptionName(TableStyle::kOptLoud).CString(), "optLoud");
  EXPECT_STREQ(plain->GetOptionName(TableStyle::kOptQuiet).CString(), "quiet");
  EXPECT_STREQ(sub->GetOptionName(TableStyle::kOptQuiet).CString(), "quiet");  // left to parent
  EXPECT_STREQ(sub->GetOptionName(TableSubStyle::kOptSoft).CString(), "optSoft");
  EXPECT_STREQ(plain->GetOptionName(TableSubStyle::kOptSoft).CString(), "");
  EXPECT_STREQ(sub->GetOptionName(CtrlStyle::kOptNoMouseOverEvent).CString(), "noMouseOverEvent");
}

}  // namespace
