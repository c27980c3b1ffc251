/*
 * Checks how skins in XML become control trees and how the trees are written back. Most tests wrap
 * a fragment in a root panel, read it, and then look at the children, the style registry or the
 * written text. Elements are taken in document order, so a style has to come before the controls
 * that name it. Styles are registered by name outside the panel, which is why the fixture empties
 * the registry after each test. The later tests read whole files, tagged and plain, and expect
 * unusable ones to be refused.
 */
#include "gui/toolkit/ctrl_skin.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/containers/dictionary.h"
#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/tagged_file.h"
#include "foundation/media/image.h"
#include "foundation/media/image_io.h"
#include "foundation/support/xml_test_support.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/toolkit/toolkit_test_support.h"

namespace {

using VCtrl::Ctrl;
using VCtrl::CtrlPanel;
using VCtrl::CtrlStyle;
using VCtrl::SRect;
using VFoundation::VDictionary;
using VFoundation::VOwned;
using VFoundation::VString;
using VFoundation::xmltest::ReadXML;
using VFoundation::xmltest::WriteXML;

// Ignores its events; what matters is its address, which shows that a control read from a skin
// takes over the listener of its panel.
struct NoListener : VCtrl::ICtrlListener {
  void OnCtrlEvent(VCtrl::CtrlEvent*) override {}
};

class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override { VCtrl::InitializeLibrary(); }
  void TearDown() override {
    // Registered styles would otherwise be found by name in the next test. They are dropped while
    // the library is still up.
    CtrlStyle::ClearRegistry();
    VCtrl::UninitializeLibrary();
  }
  // A root panel that reads the skin's panel element.
  CtrlPanel* Read(const std::string& inner) {
    // Replaces the panel of an earlier call, so a pointer returned before is no longer valid.
    m_panel.reset(new CtrlPanel());
    // Set before the read, because the children take their listener from the panel while they are
    // made.
    m_panel->SetListener(&m_listener);
    // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(ReadXML("<root><CtrlPanel name=\"rootPanel\">" + inner + "</CtrlPanel></root>",
                        m_panel.get()));
    return m_panel.get();
  }
  NoListener m_listener;
  VOwned<CtrlPanel> m_panel;
  toolkittest::FaceList m_faces{{"Arial"}};
};

TEST_F(SkinTest, AControlElementGivesItsControl) {
  CtrlPanel* panel = Read(
      "<CtrlPanelStyle name=\"knob1\"/>"
      "<CtrlPanel name=\"cutoff\" rect=\"[x:10 y:20 w:40 h:40]\" style=\"knob1\" id=\"7\"/>");
  ASSERT_EQ(panel->GetChildCount(), 1);
  Ctrl* cutoff = panel->GetChildAt(0);
  EXPECT_STREQ(cutoff->GetName().CString(), "cutoff");
  EXPECT_EQ(cutoff->GetRect(), SRect(10, 20, 40, 40));
  EXPECT_EQ(cutoff->GetId(), 7);
  // The element gives no zorder, so this is the default.
  EXPECT_EQ(cutoff->GetZOrder(), 1);
  EXPECT_EQ(cutoff->GetStyle(), CtrlStyle::FindStyle("knob1"));
  EXPECT_EQ(cutoff->GetListener(), &m_listener);
  EXPECT_TRUE(cutoff->IsMemberOfClass(CtrlPanel::GetClass()));
}

// An overload class that is not known leaves the element's own class in use but keeps the name. An
// element of an unknown class becomes a placeholder that shows the class name as its text. A class
// attribute decides over the element name.
TEST_F(SkinTest, UnknownClassesAndOverloadsStillGiveControls) {
  CtrlPanel* panel = Read(
      "<CtrlPanel name=\"a\" overloadClass=\"CtrlFancyKnob\"/>"
      "<CtrlMystery name=\"b\" rect=\"[x:1 y:2 w:3 h:4]\"/>"
      "<Ctrl class=\"CtrlView\" name=\"c\"/>");
  ASSERT_EQ(panel->GetChildCount(), 3);
  EXPECT_TRUE(panel->GetChildAt(0)->IsMemberOfClass(CtrlPanel::GetClass()));
  EXPECT_STREQ(panel->GetChildAt(0)->GetOverloadClass().CString(), "CtrlFancyKnob");
  Ctrl* placeholder = panel->GetChildAt(1);
  EXPECT_TRUE(placeholder->IsKindOfClass(VCtrl::CtrlClassView::GetClass()));
  EXPECT_STREQ(placeholder->GetText().CString(), "CtrlMystery");
  EXPECT_TRUE(panel->GetChildAt(2)->IsMemberOfClass(VCtrl::CtrlView::GetClass()));

  // The unknown names must survive writing, or saving a skin would lose them. The placeholder is
  // written with the class it stands for, and reading it again gives the same text.
  const std::string xml = WriteXML(panel);
  EXPECT_NE(xml.find("overloadClass=\"CtrlFancyKnob\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("class=\"CtrlMystery\""), std::string::npos) << xml;
  VOwned<CtrlPanel> back(new CtrlPanel());
  ASSERT_TRUE(ReadXML(xml, back.get()));
  EXPECT_STREQ(back->GetChildAt(1)->GetText().CString(), "CtrlMystery");
}

TEST_F(SkinTest, ASkinFileIsReadTaggedOrPlain) {
  const std::string xml =
      "<root><CtrlPanel name=\"rootPanel\" rect=\"[x:0 y:0 w:120 h:80]\">"
      "<CtrlLabel name=\"title\" rect=\"[x:5 y:5 w:50 h:20]\"/></CtrlPanel></root>";
  // The process id keeps test runs that share the temporary directory out of each other's files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("skin_file_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string tagged = (folder / "tagged.skin").string();
  const std::string plain = (folder / "plain.skin").string();
  const std::string other = (folder / "other.skin").string();
  ASSERT_TRUE(VFoundation::VWriteTaggedFile(tagged.c_str(), "SKIN", 7, xml.data(), xml.size()));
  // The same XML and number under another tag, so the tag alone decides that this file is refused.
  ASSERT_TRUE(VFoundation::VWriteTaggedFile(other.c_str(), "QOR ", 7, xml.data(), xml.size()));
  FILE* out = std::fopen(plain.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(xml.data(), 1, xml.size(), out);
  std::fclose(out);
  for (const std::string& path : {tagged, plain}) {
    // The caller owns the panel that ReadSkinFile returns; a null result means the file was
    // refused.
    VOwned<CtrlPanel> panel(CtrlPanel::ReadSkinFile(path.c_str()));
    ASSERT_NE(panel.get(), nullptr) << path;
    EXPECT_EQ(panel->GetWidth(), 120) << path;
    ASSERT_EQ(panel->GetChildCount(), 1) << path;
    EXPECT_STREQ(panel->GetChildAt(0)->GetName().CString(), "title");
  }
  // Another tag is neither a skin nor XML.
  EXPECT_EQ(CtrlPanel::ReadSkinFile(other.c_str()), nullptr);
  std::filesystem::remove_all(folder);
}

// A style name is looked up while its control is read and is not resolved later, so "early" stays
// without a style although "late" follows it.
TEST_F(SkinTest, AStyleNamedBeforeItsElementIsNotFound) {
  CtrlPanel* panel = Read(
      "<CtrlPanel name=\"early\" style=\"late\"/><CtrlPanelStyle name=\"late\"/>"
      "<CtrlPanel name=\"later\" style=\"late\"/>");
  EXPECT_EQ(panel->GetChildAt(0)->GetStyle(), nullptr);
  EXPECT_NE(panel->GetChildAt(1)->GetStyle(), nullptr);
}

TEST_F(SkinTest, WritingLeavesOutDefaultsAndTransientChildren) {
  VOwned<CtrlPanel> panel(new CtrlPanel());
  auto* kept = new Ctrl();
  kept->SetName("kept");
  kept->Create(0, SRect(1, 2, 3, 4), panel.get(), nullptr);
  kept->Release();
  auto* part = new Ctrl();
  part->SetName("part");
  // Marks a child that is left out when its parent is written.
  part->SetTransient(true);
  part->Create(0, SRect(), panel.get(), nullptr);
  part->Release();
  const std::string xml = WriteXML(panel.get());
  // The default zorder of 1 is left out, but the id is written even when it is 0. Once the zorder
  // is 3, it appears.
  EXPECT_EQ(xml.find("zorder"), std::string::npos) << xml;
  EXPECT_NE(xml.find("id=\"0\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("rect=\"[x:1 y:2 w:3 h:4]\""), std::string::npos) << xml;
  EXPECT_EQ(xml.find("part"), std::string::npos) << xml;
  kept->SetZOrder(3);
  EXPECT_NE(WriteXML(panel.get()).find("zorder=\"3\""), std::string::npos);
}

// Values outside the range are clamped: 99999 becomes 32767 and -5 becomes 0. An id that is not a
// number reads as 0. An empty zorder counts as not given and keeps the default of 1, and an
// unknown attribute does not stop the read.
TEST_F(SkinTest, BadNumbersAndZOrdersAreKeptInRange) {
  CtrlPanel* panel = Read(
      "<Ctrl name=\"a\" zorder=\"99999\" id=\"abc\"/><Ctrl name=\"b\" zorder=\"-5\"/>"
      "<Ctrl name=\"c\" rect=\"nonsense\"><VRect x=\"1\" y=\"2\" width=\"3\" height=\"4\"/></Ctrl>"
      "<Ctrl name=\"d\" unknown=\"1\" zorder=\"\"/>");
  EXPECT_EQ(panel->GetChildAt(0)->GetZOrder(), 32767);
  EXPECT_EQ(panel->GetChildAt(0)->GetId(), 0);
  EXPECT_EQ(panel->GetChildAt(1)->GetZOrder(), 0);
  EXPECT_EQ(panel->GetChildAt(3)->GetZOrder(), 1);
}

TEST_F(SkinTest, DeepNestingIsSkippedWithALogLine) {
  std::string inner;
  for (int i = 0; i < 80; ++i) inner += "<Ctrl name=\"n" + std::to_string(i) + "\">";
  for (int i = 0; i < 80; ++i) inner += "</Ctrl>";
  VFoundation::VLogCapture log;
  CtrlPanel* panel = Read(inner);
  int32_t depth = 0;
  // Follows the first child down from the panel. The panel is the first of the 64 levels allowed,
  // which leaves 63 of the 80 nested controls; the rest are skipped and logged while the read
  // itself still succeeds.
  for (Ctrl* ctrl = panel; ctrl->GetChildCount() > 0; ctrl = ctrl->GetChildAt(0)) ++depth;
  EXPECT_EQ(depth, 63);
  EXPECT_NE(log.Text().find("nesting deeper than 64"), std::string::npos) << log.Text();
}

TEST_F(SkinTest, SubtreeLoadsReadTheFirstCompatibleElementAndKeepRegisteredStyles) {
  auto* registered = new VCtrl::CtrlPanelStyle();
  registered->SetName("shared");
  registered->m_edgeSize = 11;
  // The registration keeps the style alive, so the pointer can still be read after the load.
  registered->Release();
  VFoundation::VXMLFile file;
  const std::string xml =
      "<root><CtrlPanelStyle name=\"shared\" intSmartTileEdgeSize=\"2\"/>"
      "<CtrlPanelStyle name=\"fresh\"/>"
      "<CtrlPanel name=\"one\" rect=\"[x:1 y:1 w:5 h:5]\"><Ctrl name=\"x\"/></CtrlPanel>"
      "<CtrlPanel name=\"two\"><Ctrl name=\"y\"/></CtrlPanel></root>";
  ASSERT_TRUE(
      file.OpenForReadingFromMemory("skin", xml.data(), static_cast<int32_t>(xml.size()), "root"));
  VOwned<CtrlPanel> panel(new CtrlPanel());
  panel->SetName("mine");
  panel->SetRect(0, 0, 50, 50);
  // The file holds two panels, and the first one, "one", supplies the children. Its name and
  // rectangle are not taken over: the panel stays "mine" at 50 x 50.
  ASSERT_TRUE(panel->LoadSkinSubtree(&file, true, true, false));
  file.Close();
  // The file asks for 2, but a style already registered under that name wins. "fresh" was not
  // registered before, so it is added.
  EXPECT_EQ(registered->m_edgeSize, 11);
  EXPECT_NE(CtrlStyle::FindStyle("fresh"), nullptr);
  ASSERT_EQ(panel->GetChildCount(), 1);
  EXPECT_STREQ(panel->GetChildAt(0)->GetName().CString(), "x");
  EXPECT_STREQ(panel->GetName().CString(), "mine");
  EXPECT_EQ(panel->GetRect(), SRect(0, 0, 50, 50));
  EXPECT_FALSE(panel->LoadSkinSubtree(nullptr, false, false, false));
}

// The property dictionaries of a tree, as texts, depth first.
std::string Properties(Ctrl* ctrl) {
  std::string text;
  // GetProperties hands over a dictionary that the caller must release.
  VOwned<VDictionary> properties(ctrl->GetProperties());
  for (int32_t i = 0; i < properties->Count(); ++i) {
    text += static_cast<VString*>(properties->KeyAtIndex(i))->CString();
    text += "=";
    // A value that is not a string appears as "?", so for those the comparison covers the key but
    // not the content.
    text += properties->ValueAtIndex(i)->IsKindOfClass(VString::GetClass())
                ? static_cast<VString*>(properties->ValueAtIndex(i))->CString()
                : "?";
    text += ";";
  }
  // The class name ends the control's own entry, so two trees with equal properties but different
  // classes do not compare equal.
  text += ctrl->GetClassName();
  for (int32_t i = 0; i < ctrl->GetChildCount(); ++i)
    text += "\n" + Properties(ctrl->GetChildAt(i));
  return text;
}

TEST_F(SkinTest, EveryRegisteredClassSurvivesAWriteAndARead) {
  std::string inner;
  int32_t count = 0;
  // Works from the library's own list of classes, so a newly registered class is covered without a
  // change here.
  const VCtrl::ClassGetter* getters = VCtrl::RegisteredClassGetters(&count);
  int n = 0;
  for (int32_t i = 0; i < count; ++i) {
    VFoundation::VClass* cls = getters[i]();
    ASSERT_NE(cls, nullptr);
    if (cls->IsSubclassOfClass(CtrlStyle::GetClass())) {
      // Styles are put in front and controls at the end, so the styles are read first whatever the
      // order of registration.
      inner = "<" + std::string(cls->GetName()) + " name=\"s" + std::to_string(n) + "\"/>" + inner;
    } else if (cls->IsSubclassOfClass(Ctrl::GetClass())) {
      // The values vary with n, so controls that swap places or lose an attribute show up in the
      // comparison. Ids start at 1, which tells them from the 0 of an unset id.
      inner += "<" + std::string(cls->GetName()) + " name=\"c" + std::to_string(n) +
               "\" rect=\"[x:" + std::to_string(n) + " y:2 w:30 h:20]\" id=\"" +
               std::to_string(n + 1) + "\" zorder=\"" + std::to_string(n % 3 + 1) +
               "\" displayName=\"shown " + std::to_string(n) + "\"/>";
    } else if (cls != VCtrl::VApplicationFrame::GetClass()) {
      VOwned<VFoundation::VObject> made(cls->CreateInstance());
      EXPECT_NE(made.get(), nullptr) << cls->GetName();
    }
    ++n;
  }
  CtrlPanel* first = Read(inner);
  EXPECT_GT(first->GetChildCount(), 3);
  VOwned<CtrlPanel> second(new CtrlPanel());
  ASSERT_TRUE(ReadXML(WriteXML(first), second.get()));
  second->SetName(first->GetName().CString());  // a name belongs to the parent's element
  EXPECT_EQ(Properties(second.get()), Properties(first));
  // The one class the loop passes over, because it cannot be made through its class object.
  EXPECT_EQ(VCtrl::VApplicationFrame::GetClass()->CreateInstance(), nullptr);
}

TEST_F(SkinTest, AStylesImageLoadsOnceForAllItsControls) {
  const std::filesystem::path image = std::filesystem::temp_directory_path() /
                                      ("velmorin_back_" + std::to_string(getpid()) + ".tga");
  VOwned<VFoundation::VImage> pixels(toolkittest::SolidImage(8, 8, 0xff336699, true));
  ASSERT_TRUE(VFoundation::VImageIOTarga().SaveImageToFile(pixels.get(), VString(image.c_str())));
  std::string inner = "<CtrlPanelStyle name=\"back\" imBackground=\"" + image.string() + "\"/>";
  for (int i = 0; i < 20; ++i) inner += "<CtrlPanel style=\"back\" rect=\"[x:0 y:0 w:8 h:8]\"/>";
  // Counts images ever created, not those alive. It is read after the test's own image was made
  // and saved, so the difference comes from the skin alone: 20 panels share a style and the file
  // is loaded once.
  const int32_t before = VFoundation::VImage::GetClass()->GetCreatedCount();
  CtrlPanel* panel = Read(inner);
  EXPECT_EQ(VFoundation::VImage::GetClass()->GetCreatedCount() - before, 1);
  EXPECT_EQ(panel->GetChildCount(), 20);
  std::filesystem::remove(image);
}

// A document loads if its XML is complete and it has a panel named "rootPanel". Cut-off XML, a
// panel of another name, a tagged file with an unreadable body and an empty file are all refused.
TEST_F(SkinTest, BrokenDocumentsAreRefusedByTheOpener) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velmorin_skin_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const struct {
    const char* name;
    std::string bytes;
    bool loads;
  } cases[] = {
      {"plain.skin", "<root><CtrlPanel name=\"rootPanel\"><Ctrl name=\"k\"/></CtrlPanel></root>",
       true},
      {"broken.skin", "<root><CtrlPanel name=\"rootPanel\"><Ctrl", false},
      {"other.skin", "<root><CtrlPanel name=\"elsewhere\"/></root>", false},
      {"wrongkey.skin", std::string("SKIN") + '\x07' + "\x01\x02garbage\xff\xfe", false},
      {"empty.skin", "", false},
  };
  for (const auto& c : cases) {
    const std::string path = (folder / c.name).string();
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
    std::fclose(file);
    toolkittest::TestRoot root(100, 100);
    VOwned<CtrlPanel> panel(new CtrlPanel());
    EXPECT_EQ(VCtrl::LoadSkinDocument(panel.get(), path.c_str(), true), c.loads) << c.name;
    // A refused document must leave the panel without children, not half filled.
    EXPECT_EQ(panel->GetChildCount(), c.loads ? 1 : 0) << c.name;
  }
  EXPECT_FALSE(VCtrl::LoadSkinDocument(nullptr, "x", true));
  EXPECT_FALSE(VCtrl::LoadSkinDocument(m_panel.get(), (folder / "missing.skin").c_str(), true));
  std::filesystem::remove_all(folder);
}

}  // namespace
