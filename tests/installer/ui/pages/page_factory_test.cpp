// The page kinds, the factory and the page list the window builds from a script's {Pages}.
#include "installer/ui/pages/page_factory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/sandbox_support.h"
#include "foundation/core/exception.h"
#include "gui/toolkit/control_test_support.h"
#include "installer/script/parser.h"
#include "installer/ui/pages/passive_pages.h"
#include "installer/ui/pages/stage_display.h"

namespace {

using VFoundation::VString;

class PageFactoryTest : public toolkittest::ControlTest {
 protected:
  // A parser of a script whose {Pages} section holds the lines.
  CInstallScriptParser& Parse(const std::string& pages) {
    const std::string script =
        "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME,Velmorin\n"
        "APPLICATION_LOGPATH,$TEMP_FOLDER$/logs\n{Pages}\n" +
        pages + "{MainInstall}\n{Section},1,Core,Main,Required\nNoOp\n";
    testsupport::WriteFile(m_box.Root() / "Setup.tis", script);
    EXPECT_TRUE(m_parser.ParseInstallScript((m_box.Root() / "Setup.tis").c_str()));
    return m_parser;
  }
  std::vector<std::string> Stages() const {
    std::vector<std::string> titles;
    titles.reserve(m_stages->GetStageCount());
    for (int32_t i = 0; i < m_stages->GetStageCount(); ++i) {
      titles.emplace_back(m_stages->GetStage(i).CString());
    }
    return titles;
  }

  testsupport::Sandbox m_box;
  CInstallScriptParser m_parser;
  VFoundation::VOwned<CStageDisplayPanel> m_stages{new CStageDisplayPanel()};
};

TEST_F(PageFactoryTest, TheKindsInTheirOrder) {
  const char* const expected[][2] = {
      {"DocumentView", "CDocumentViewPanel"},
      {"LicenceView", "CLicenceViewPanel"},
      {"InstallLocationView", "CInstallLocationPanel"},
      {"InstallProcessView", "CInstallProcessPanel"},
      {"ImageView", "CImageViewPanel"},
      {"InstallSectionView", "CInstallSectionPanel"},
      {"WexelKitPieceView", "CWexelKitPieceViewPanel"},
      {"CompletionView", "CCompletionViewPanel"},
  };
  const auto& kinds = InstallerPageKinds();
  ASSERT_EQ(kinds.size(), std::size(expected));
  for (size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_STREQ(kinds[i].type, expected[i][0]);
    EXPECT_STREQ(kinds[i].className, expected[i][1]);
    EXPECT_EQ(FindInstallerPageKind(VString(expected[i][0])), &kinds[i]);
  }
  // Compared exactly: another letter case, a blank or a prefix is no kind.
  for (const char* type : {"imageview", "ImageView ", "Image", "", "IMAGEVIEW"}) {
    EXPECT_EQ(FindInstallerPageKind(VString(type)), nullptr) << type;
  }
}

TEST_F(PageFactoryTest, TheFactoryMakesThePageOfTheRecordsKind) {
  struct Case {
    const char* type;
    const char* className;  // null: no page
  };
  const Case cases[] = {
      {"DocumentView", "CDocumentViewPanel"},
      {"LicenceView", "CLicenceViewPanel"},
      {"InstallProcessView", "CInstallProcessPanel"},
      {"ImageView", "CImageViewPanel"},
      {"CompletionView", "CCompletionViewPanel"},
      {"completionview", nullptr},
      {"Unknown", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const CInstallerPage record(c.type, "Title");
    VFoundation::VOwned<IInstallerUIPanel> page(CreateInstallerPanel(record, nullptr));
    if (c.className == nullptr) {
      EXPECT_EQ(page, nullptr);
      continue;
    }
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->GetObjectClass()->GetName(), c.className);
    EXPECT_TRUE(page->IsKindOfClass(IInstallerUIPanel::GetClass()));
    EXPECT_EQ(page->GetRetainCount(), 1);
  }
}

// Each page class has a run-time class of its name under "IInstallerUIPanel", under "Ctrl";
// made by name it has its defaults. The interface itself is made by nobody.
TEST_F(PageFactoryTest, PagesAreMadeByClassName) {
  ASSERT_EQ(RegisterInstallerUIClasses(), 0);
  EXPECT_STREQ(IInstallerUIPanel::GetClass()->GetParent()->GetName(), "Ctrl");
  EXPECT_EQ(IInstallerUIPanel::GetClass()->CreateInstance(), nullptr);
  // The one-blank options: the document page's title is empty (the blank is trimmed away);
  // the licence page cannot be left before the box is ticked.
  struct Kind {
    const char* name;
    const char* title;
    bool canLeave;
  };
  const Kind kinds[] = {
      {"CImageViewPanel", "Complete", true},     {"CCompletionViewPanel", "Complete", true},
      {"CDocumentViewPanel", "", true},          {"CLicenceViewPanel", "Licence Agreement", false},
      {"CInstallProcessPanel", "Install", true},
  };
  for (const auto& [name, title, canLeave] : kinds) {
    SCOPED_TRACE(name);
    VFoundation::VClass* cls = VFoundation::VClass::ClassWithName(name);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->GetParent(), IInstallerUIPanel::GetClass());
    VFoundation::VOwned<VFoundation::VObject> made(cls->CreateInstance());
    ASSERT_NE(made, nullptr);
    auto* page = static_cast<IInstallerUIPanel*>(made.get());
    EXPECT_STREQ(page->GetTitle().CString(), title);
    EXPECT_TRUE(page->PageWillAppear());
    EXPECT_TRUE(page->PageDidAppear());
    EXPECT_EQ(page->CanLeavePage(), canLeave);
  }
}

// A record of no kind gives no page and no stage, only a log line: the wizard cannot reach an
// empty entry. A script without an install progress page says so.
TEST_F(PageFactoryTest, UnknownKindsAreSkippedWithALogLine) {
  CInstallScriptParser& parser =
      Parse("ImageView,Welcome,missing.tga\nFancyView,a,b\nImageView, \nCompletionView,\n");
  testsupport::ScopedCapture log;
  const InstallerPageList list = BuildInstallerPages(parser, m_stages.get());
  ASSERT_EQ(list.pages.size(), 3u);
  EXPECT_STREQ(list.pages[0]->GetObjectClass()->GetName(), "CImageViewPanel");
  EXPECT_STREQ(list.pages[2]->GetObjectClass()->GetName(), "CCompletionViewPanel");
  EXPECT_EQ(Stages(), (std::vector<std::string>{"Welcome", "Complete", "Complete"}));
  EXPECT_EQ(list.installPage, -1);
  EXPECT_NE(log.Text().find("Skipped the page \"FancyView\" (a,b): no page kind has that name"),
            std::string::npos)
      << log.Text();
  EXPECT_NE(log.Text().find("The script has no install progress page"), std::string::npos);
}

TEST_F(PageFactoryTest, ThePageOrderRules) {
  struct Case {
    const char* pages;
    const char* message;
  };
  const Case cases[] = {
      {"InstallProcessView,LogView\nImageView,x\nInstallProcessView,LogView\n",
       "Only a single InstallProcessPanel is allowed"},
      {"CompletionView,\nImageView,x\n", "You may only have a completion panel as the last panel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    CInstallScriptParser parser;
    const std::string script =
        "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME,V\n"
        "APPLICATION_LOGPATH,/tmp\n{Pages}\n" +
        std::string(c.pages) + "{MainInstall}\n";
    testsupport::WriteFile(m_box.Root() / "Order.tis", script);
    ASSERT_TRUE(parser.ParseInstallScript((m_box.Root() / "Order.tis").c_str()));
    try {
      BuildInstallerPages(parser, nullptr);
      ADD_FAILURE() << "no exception";
    } catch (VFoundation::VException& exception) {
      EXPECT_STREQ(exception.GetDescriptionText().CString(), c.message);
    }
  }
}

}  // namespace
