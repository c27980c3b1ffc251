/*
 * Drives the popup text editor through a fake line edit. Opening the box makes a fake edit, the
 * tests type and press keys on it as a user would, and the outcome is read back from the box's
 * text and the recorded events. Return stores the text and reports a change, while losing focus or
 * reopening leaves the stored text alone and reports nothing.
 */
#include "gui/toolkit/ctrl_popup_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/fake_line_edit.h"
#include "gui/toolkit/test_root.h"
#include "platform/gui/window_port.h"

namespace {

using toolkittest::EventRecorder;
using toolkittest::FakeLineEdit;
using toolkittest::TestRoot;
using VCtrl::CtrlEvent;
using VCtrl::CtrlPopupBox;
using VCtrl::SRect;
using VFoundation::VOwned;

class PopupBoxTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    m_root.SetWindowHandle(77);
    m_owner = new VCtrl::CtrlTextBox();
    m_owner->Create(1, SRect(0, 0, 50, 20), &m_root, nullptr);
    // The root holds the control from here on, so m_owner stays usable after this reference is
    // given up.
    m_owner->Release();
    m_box.reset(new CtrlPopupBox(12, m_owner, &m_events));
  }
  void TearDown() override {
    // The box goes first, while the root, the owner and the recorder it was built with still
    // exist.
    m_box.reset();
    ControlTest::TearDown();
  }

  toolkittest::FakeLineEditFactory m_factory;
  TestRoot m_root{200, 100};
  VCtrl::Ctrl* m_owner = nullptr;
  EventRecorder m_events;
  VOwned<CtrlPopupBox> m_box;
};

TEST_F(PopupBoxTest, EnterConfirmsAndAnEmptyEntryIsASpace) {
  EXPECT_STREQ(m_box->GetText().CString(), " ");
  EXPECT_EQ(m_box->GetId(), 12);
  EXPECT_EQ(m_box->GetRoot(), &m_root);
  struct Case {
    const char* typed;
    const char* kept;
  } const cases[] = {{"Bass 1", "Bass 1"}, {"", " "}};
  for (const Case& c : cases) {
    m_box->SetText("old");
    m_box->Open(SRect(5, 6, 80, 16));
    FakeLineEdit* edit = FakeLineEdit::Open();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Parent(), 77u);
    EXPECT_EQ(edit->Spec().x, 5);
    EXPECT_EQ(edit->Spec().height, 16);
    EXPECT_TRUE(edit->Spec().centred);
    EXPECT_TRUE(edit->Spec().noMargins);
    // The old text opens fully selected, so typing replaces it instead of adding to it.
    EXPECT_EQ(edit->Model().SelectedText(), "old");
    edit->Type(c.typed);
    // Typing nothing leaves "old" in place, so Backspace has to delete the selection before Return
    // can confirm an empty entry.
    if (*c.typed == 0) edit->Key(platform::gui::kKeyBack);
    // Drops whatever the setup and the typing recorded, so the single event counted below must
    // come from Return.
    m_events.Clear();
    edit->Key(platform::gui::kKeyReturn);
    EXPECT_FALSE(m_box->IsOpen());
    EXPECT_STREQ(m_box->GetText().CString(), c.kept);
    ASSERT_EQ(m_events.m_events.size(), 1u);
    EXPECT_EQ(m_events.m_events[0].type, CtrlEvent::kValueChanged);
    EXPECT_EQ(m_events.m_events[0].source, m_box.get());
  }
}

TEST_F(PopupBoxTest, LeavingDropsTheTextAndEscapeIsAnOrdinaryKey) {
  m_box->SetText("kept");
  m_box->Open(SRect(0, 0, 80, 16));
  FakeLineEdit::Open()->Type("typed");
  FakeLineEdit::Open()->Key(platform::gui::kKeyEscape);
  ASSERT_TRUE(m_box->IsOpen());
  // Escape left the box open, so the loss of focus is what closes it, and the typed text is
  // discarded.
  FakeLineEdit::Open()->LoseFocus();
  EXPECT_FALSE(m_box->IsOpen());
  EXPECT_STREQ(m_box->GetText().CString(), "kept");
  EXPECT_TRUE(m_events.m_events.empty());
}

TEST_F(PopupBoxTest, ReopeningReplacesTheEditWithoutAReport) {
  m_box->Open(SRect(0, 0, 80, 16));
  FakeLineEdit::Open()->Type("lost");
  m_box->Open(SRect(0, 20, 80, 16));
  EXPECT_EQ(toolkittest::FakeLineEdit::Made(), 2);
  ASSERT_NE(FakeLineEdit::Open(), nullptr);
  EXPECT_EQ(FakeLineEdit::Open()->Spec().y, 20);
  EXPECT_STREQ(m_box->GetText().CString(), " ");
  EXPECT_TRUE(m_events.m_events.empty());
}

TEST_F(PopupBoxTest, TheLimitAppliesAtTheNextOpening) {
  m_box->Open(SRect(0, 0, 80, 16));
  FakeLineEdit::Open()->Type(std::string(300, 'a') + "\r\nnext");
  FakeLineEdit::Open()->Key(platform::gui::kKeyReturn);
  EXPECT_EQ(m_box->GetText().Length(), 256u);

  // The box is closed here, so the lifted limit takes effect with the next Open. The 2000
  // characters typed then are cut at kMaxReadBytes instead of 256.
  m_box->SetTextLimit(false, 0);
  m_box->Open(SRect(0, 0, 80, 16));
  FakeLineEdit::Open()->Type(std::string(2000, 'b'));
  FakeLineEdit::Open()->Key(platform::gui::kKeyReturn);
  EXPECT_EQ(m_box->GetText().Length(), CtrlPopupBox::kMaxReadBytes);
}

TEST_F(PopupBoxTest, ItIsNotMadeByNameAndOpensNothingWithoutAWindow) {
  VFoundation::VClass* cls = VFoundation::VClass::ClassWithName("CtrlPopupBox");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->CreateInstance(), nullptr);
  // With the factory failing, Open gets no edit and must leave the box closed. The Close that
  // follows must be harmless and report nothing, although it is called on a box that never opened.
  m_factory.SetFailing(true);
  m_box->Open(SRect(0, 0, 10, 10));
  EXPECT_FALSE(m_box->IsOpen());
  m_box->Close(true, true);
  EXPECT_TRUE(m_events.m_events.empty());
}

}  // namespace
