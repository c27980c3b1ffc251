/*
 * Drives a text box through a fake line edit and checks its text, text rectangle, events and
 * painted pixels. The fixture puts boxes into a small root with an event recorder as listener, and
 * the tests call the box's mouse handlers directly, so boxes stacked at the same place do not
 * disturb each other. A double click opens the edit, FakeLineEdit::Open() reaches it until it
 * closes, and the box's text and the recorded event types then show how the entry ended.
 */
#include "gui/toolkit/ctrl_text_box.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/support/xml_test_support.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/fake_line_edit.h"
#include "gui/toolkit/test_root.h"
#include "platform/gui/window_port.h"

namespace {

using toolkittest::EventRecorder;
using toolkittest::FakeLineEdit;
using toolkittest::TestRoot;
using VCtrl::CtrlEvent;
using VCtrl::CtrlTextBox;
using VCtrl::CtrlTextBoxStyle;
using VCtrl::SPoint;
using VCtrl::SRect;
using VFoundation::VOwned;

constexpr int32_t kChanged = CtrlEvent::kValueChanged;
constexpr int32_t kEnded = CtrlEvent::kEndedWithoutValue;

// Returns a borrowed pointer: the reference from new is given up here, so callers hand the style
// to a box without releasing it.
CtrlTextBoxStyle* MakeStyle(uint32_t options) {
  auto* style = new CtrlTextBoxStyle();
  style->Release();  // the registry keeps it
  style->SetOptions(options);
  return style;
}

class TextBoxTest : public toolkittest::ControlTest {
 protected:
  void TearDown() override {
    CtrlTextBox::FinalizeClass();
    ControlTest::TearDown();
  }

  // A box in the root at (10, 20) of that size, with the recorder as listener.
  CtrlTextBox* AddBox(CtrlTextBoxStyle* style, int32_t width = 100, int32_t height = 20) {
    // Once the box is in the root, the reference from new is dropped. The root then holds the last
    // one, so the returned pointer is good only until the box is removed.
    auto* box = new CtrlTextBox(style);
    box->Create(7, SRect(10, 20, width, height), &m_root, &m_events);
    box->Release();
    return box;
  }

  toolkittest::FakeLineEditFactory m_factory;
  TestRoot m_root{200, 100};
  EventRecorder m_events;
};

TEST_F(TextBoxTest, ANewBoxShowsNilAndIsMadeByName) {
  VFoundation::VClass* cls = VFoundation::VClass::ClassWithName("CtrlTextBox");
  ASSERT_NE(cls, nullptr);
  VOwned<VFoundation::VObject> made(cls->CreateInstance());
  auto* box = dynamic_cast<CtrlTextBox*>(made.get());
  ASSERT_NE(box, nullptr);
  EXPECT_STREQ(box->GetText().CString(), "nil");
  EXPECT_NE(VFoundation::VClass::ClassWithName("CtrlTextBoxStyle"), nullptr);
}

// Rectangles are in the box's own coordinates, so its place at (10, 20) does not show. With a
// style the text loses 2 pixels on the left only, 100 - 2 = 98; without one it loses 2 on each
// side, 96. Leaving out the background alone changes nothing; the full 100 needs
// kOptNoDefaultDrawing as well. A 3 pixel box without a style would come to 3 - 4 = -1, so the
// width has to stop at 0.
TEST_F(TextBoxTest, TheTextRectangleFollowsTheStyle) {
  struct Case {
    bool styled;
    uint32_t options;
    SRect expected;
  } const cases[] = {
      {true, 0, SRect(2, 0, 98, 20)},
      {false, 0, SRect(2, 0, 96, 20)},
      {true, CtrlTextBoxStyle::kOptNoBackground | VCtrl::CtrlStyle::kOptNoDefaultDrawing,
       SRect(0, 0, 100, 20)},
      {true, CtrlTextBoxStyle::kOptNoBackground, SRect(2, 0, 98, 20)},
  };
  for (const Case& c : cases) {
    CtrlTextBox* box = AddBox(c.styled ? MakeStyle(c.options) : nullptr);
    const SRect& rect = box->GetTextRect();
    EXPECT_EQ(rect.x, c.expected.x) << c.options;
    EXPECT_EQ(rect.width, c.expected.width) << c.options;
    EXPECT_EQ(rect.height, c.expected.height) << c.options;
  }
  // A box narrower than its margins gets an empty text rectangle.
  EXPECT_EQ(AddBox(nullptr, 3, 20)->GetTextRect().width, 0);
}

TEST_F(TextBoxTest, ALowBoxGetsAFourteenPixelEditTwoPixelsHigher) {
  CtrlTextBox* box = AddBox(MakeStyle(CtrlTextBoxStyle::kOptEditable), 100, 10);
  ASSERT_TRUE(box->OnDoubleClick(SPoint(5, 5), 0));
  FakeLineEdit* edit = FakeLineEdit::Open();
  ASSERT_NE(edit, nullptr);
  // The box is 10 high at y 20 and the edit 14 high, so the 4 extra pixels are split evenly: the
  // edit runs from 20 - 2 = 18 to 32.
  EXPECT_EQ(edit->Spec().y, 18);
  EXPECT_EQ(edit->Spec().height, 14);
  EXPECT_EQ(edit->Spec().x, 10);
  EXPECT_EQ(edit->Spec().limit, CtrlTextBox::kEditLimit);
  EXPECT_TRUE(edit->Spec().capturePresses);
  // It opens with the box's text, all selected.
  EXPECT_EQ(edit->Model().SelectedText(), "nil");
}

// The event lists are compared whole, so order and count matter: Escape has to send kEnded twice
// and no kChanged.
TEST_F(TextBoxTest, EnterAndTabConfirmEscapeCancels) {
  struct Case {
    int32_t key;
    const char* text;
    std::vector<int32_t> events;
  } const cases[] = {
      {platform::gui::kKeyReturn, "typed", {kChanged, kEnded}},
      {platform::gui::kKeyTab, "typed", {kChanged, kEnded}},
      {platform::gui::kKeyEscape, "old", {kEnded, kEnded}},
  };
  for (const Case& c : cases) {
    CtrlTextBox* box = AddBox(MakeStyle(CtrlTextBoxStyle::kOptEditable));
    box->SetText("old");
    m_events.Clear();
    box->OnDoubleClick(SPoint(1, 1), 0);
    ASSERT_NE(FakeLineEdit::Open(), nullptr);
    // The edit opens with "old" selected, so typing replaces it; the result is "typed", not
    // "oldtyped".
    FakeLineEdit::Open()->Type("typed");
    FakeLineEdit::Open()->Key(c.key);
    EXPECT_EQ(FakeLineEdit::Open(), nullptr) << c.key;
    EXPECT_STREQ(box->GetText().CString(), c.text) << c.key;
    EXPECT_EQ(m_events.Types(), c.events) << c.key;
    EXPECT_FALSE(VCtrl::CtrlPopupEditBox::IsEntryPending());
  }
}

// A press outside ends like Enter with kOptSendValueWhenFocusLost and like Escape without it: the
// same handling of the text and the same pair of events.
TEST_F(TextBoxTest, APressOutsideConfirmsOnlyWhenTheStyleSaysSo) {
  for (const bool send : {false, true}) {
    CtrlTextBox* box = AddBox(MakeStyle(CtrlTextBoxStyle::kOptEditable |
                                        (send ? CtrlTextBoxStyle::kOptSendValueWhenFocusLost : 0)));
    box->SetText("old");
    m_events.Clear();
    box->OnDoubleClick(SPoint(1, 1), 0);
    FakeLineEdit::Open()->Type("new");
    FakeLineEdit::Open()->PressOutside();
    EXPECT_EQ(FakeLineEdit::Open(), nullptr);
    EXPECT_STREQ(box->GetText().CString(), send ? "new" : "old");
    const std::vector<int32_t> expected =
        send ? std::vector<int32_t>{kChanged, kEnded} : std::vector<int32_t>{kEnded, kEnded};
    EXPECT_EQ(m_events.Types(), expected) << send;
  }
}

// Here the edit ends with one event, unlike a press outside: kChanged alone when the text is sent,
// kEnded alone when it is dropped.
TEST_F(TextBoxTest, FocusLossConfirmsOnlyWhenTheStyleSaysSo) {
  for (const bool send : {false, true}) {
    CtrlTextBox* box = AddBox(MakeStyle(CtrlTextBoxStyle::kOptEditable |
                                        (send ? CtrlTextBoxStyle::kOptSendValueWhenFocusLost : 0)));
    box->SetText("old");
    m_events.Clear();
    box->OnDoubleClick(SPoint(1, 1), 0);
    FakeLineEdit::Open()->Type("new");
    FakeLineEdit::Open()->LoseFocus();
    EXPECT_EQ(FakeLineEdit::Open(), nullptr);
    EXPECT_STREQ(box->GetText().CString(), send ? "new" : "old");
    EXPECT_EQ(m_events.Types(), std::vector<int32_t>{send ? kChanged : kEnded});
  }
}

// kOptSingleClickEdit has no effect by itself: it adds the single press to a box that is already
// kOptEditable. A disabled box opens nothing even with both options.
TEST_F(TextBoxTest, ClicksOpenTheEditOnlyWhereTheStyleAllows) {
  struct Case {
    uint32_t options;
    bool enabled;
    bool singleOpens;
    bool doubleOpens;
  } const cases[] = {
      {0, true, false, false},
      {CtrlTextBoxStyle::kOptEditable, true, false, true},
      {CtrlTextBoxStyle::kOptEditable | CtrlTextBoxStyle::kOptSingleClickEdit, true, true, true},
      {CtrlTextBoxStyle::kOptSingleClickEdit, true, false, false},
      {CtrlTextBoxStyle::kOptEditable | CtrlTextBoxStyle::kOptSingleClickEdit, false, false, false},
  };
  for (const Case& c : cases) {
    CtrlTextBox* box = AddBox(MakeStyle(c.options));
    box->SetEnabled(c.enabled);
    m_events.Clear();
    box->OnMouseDown(SPoint(1, 1), 0);
    EXPECT_EQ(FakeLineEdit::Open() != nullptr, c.singleOpens) << c.options;
    EXPECT_EQ(box->IsEditing(), c.singleOpens);
    // Closes what the press may have opened, so the double click starts from a closed edit. Some
    // rows open nothing, so EndEdit has to accept that too.
    box->EndEdit();
    box->OnDoubleClick(SPoint(1, 1), 0);
    EXPECT_EQ(FakeLineEdit::Open() != nullptr, c.doubleOpens) << c.options;
    box->EndEdit();
  }
  // A plain press reports itself; the release never reaches the listener.
  CtrlTextBox* plain = AddBox(nullptr);
  m_events.Clear();
  EXPECT_TRUE(plain->OnMouseDown(SPoint(3, 4), 0));
  EXPECT_TRUE(plain->OnMouseUp(SPoint(3, 4), 0));
  EXPECT_EQ(m_events.Types(), std::vector<int32_t>{CtrlEvent::kMouseDown});
}

TEST_F(TextBoxTest, DisablingOrRemovingTheBoxEndsItsEditSilently) {
  CtrlTextBox* box = AddBox(MakeStyle(CtrlTextBoxStyle::kOptEditable));
  // 42 stands for the window that had the focus before the edit. Opening remembers it; the 7 set
  // afterwards is what a close without restoring would leave, so the two cases can be told apart.
  m_root.SetPreviousFocusWindow(42);
  box->OnDoubleClick(SPoint(1, 1), 0);
  m_root.SetPreviousFocusWindow(7);
  m_events.Clear();
  box->SetEnabled(false);
  EXPECT_EQ(FakeLineEdit::Open(), nullptr);
  EXPECT_FALSE(box->IsEditing());
  EXPECT_EQ(VCtrl::CtrlPopupEditBox::Shared(), nullptr);
  EXPECT_EQ(m_root.GetPreviousFocusWindow(), 42u);  // what the root had when the edit opened
  EXPECT_TRUE(m_events.m_events.empty());

  box->SetEnabled(true);
  box->OnDoubleClick(SPoint(1, 1), 0);
  ASSERT_NE(FakeLineEdit::Open(), nullptr);
  m_root.RemoveChild(box);  // the last reference: the box goes with its edit
  EXPECT_EQ(FakeLineEdit::Open(), nullptr);
  EXPECT_EQ(VCtrl::CtrlPopupEditBox::Shared(), nullptr);
}

// A listener that removes the box it hears from, as a dialog closing on Enter does.
class Remover : public VCtrl::ICtrlListener {
 public:
  // Records the type before removing, since the removal may drop the last reference to the source.
  // One entry can send two events; after the first the box has no parent, so the second is only
  // recorded.
  void OnCtrlEvent(CtrlEvent* event) override {
    types.push_back(event->GetType());
    if (event->m_source != nullptr && event->m_source->GetParent() != nullptr) {
      event->m_source->GetParent()->RemoveChild(event->m_source);
    }
  }
  std::vector<int32_t> types;
};

TEST_F(TextBoxTest, AListenerMayRemoveTheBoxWhileItHearsTheEntry) {
  for (const int32_t key : {platform::gui::kKeyReturn, platform::gui::kKeyEscape}) {
    Remover remover;
    auto* box = new CtrlTextBox(MakeStyle(CtrlTextBoxStyle::kOptEditable));
    box->Create(1, SRect(0, 0, 50, 20), &m_root, &remover);
    box->Release();
    box->OnDoubleClick(SPoint(1, 1), 0);
    // The listener removes the box inside this call, so the box has to last until its own code has
    // returned. Afterwards the pointer may be dead, and the checks ask the root and the listener
    // instead.
    FakeLineEdit::Open()->Key(key);
    EXPECT_EQ(FakeLineEdit::Open(), nullptr);
    EXPECT_EQ(m_root.GetChildCount(), 0);
    EXPECT_FALSE(remover.types.empty());
  }
}

TEST_F(TextBoxTest, StartingWithoutARootOrAWindowOpensNothing) {
  VOwned<CtrlTextBox> loose(new CtrlTextBox(MakeStyle(CtrlTextBoxStyle::kOptEditable)));
  // Without a root the start still reports true and marks the box as editing, though no line edit
  // is made. The failing factory below gives the same true result.
  EXPECT_TRUE(loose->StartEdit());
  EXPECT_TRUE(loose->IsEditing());
  EXPECT_EQ(toolkittest::FakeLineEdit::Made(), 0);
  loose->EndEdit();

  m_factory.SetFailing(true);
  CtrlTextBox* box = AddBox(MakeStyle(CtrlTextBoxStyle::kOptEditable));
  m_events.Clear();
  EXPECT_TRUE(box->StartEdit());
  EXPECT_EQ(FakeLineEdit::Open(), nullptr);
  EXPECT_TRUE(m_events.m_events.empty());
}

TEST_F(TextBoxTest, TheEditTakesAtMostTheLimit) {
  CtrlTextBox* box = AddBox(MakeStyle(CtrlTextBoxStyle::kOptEditable));
  box->OnDoubleClick(SPoint(1, 1), 0);
  // The 300 x's alone fill the edit as long as kEditLimit is 300 or less, so what happens to the
  // line break and the y does not change the length.
  FakeLineEdit::Open()->Type(std::string(300, 'x') + "\ny");
  FakeLineEdit::Open()->Key(platform::gui::kKeyReturn);
  // Every character the edit took comes back.
  EXPECT_EQ(box->GetText().Length(), CtrlTextBox::kEditLimit);
}

TEST_F(TextBoxTest, TheSameTextDoesNotRepaintAndSelectedTextDoesNot) {
  CtrlTextBox* box = AddBox(nullptr);
  box->SetText("a");
  m_root.Paint(true);
  EXPECT_TRUE(box->SetText("a"));
  EXPECT_EQ(m_root.Dirty().count, 0);
  EXPECT_TRUE(box->SetText("b"));
  EXPECT_GT(m_root.Dirty().count, 0);
  m_root.Paint(true);
  EXPECT_TRUE(box->SetTextSelected("c"));
  EXPECT_TRUE(box->IsSelected());
  // SetTextSelected changes the text and the selection without marking an area; the repaint comes
  // with ClearSelection.
  EXPECT_EQ(m_root.Dirty().count, 0);
  box->ClearSelection();
  EXPECT_FALSE(box->IsSelected());
  EXPECT_GT(m_root.Dirty().count, 0);
  box->SetTextFromInt(-42);
  EXPECT_EQ(box->GetValueInt(), -42);
  // Every integer shows in full.
  box->SetTextFromInt(INT32_MIN);
  EXPECT_STREQ(box->GetText().CString(), "-2147483648");
}

TEST_F(TextBoxTest, ADroppedStringBecomesTheText) {
  CtrlTextBox* box = AddBox(nullptr);
  VOwned<VFoundation::VString> dropped(new VFoundation::VString("dropped"));
  m_events.Clear();
  EXPECT_TRUE(box->OnDropFiles(SPoint(2, 3), 0, dropped.get(), 0));
  EXPECT_STREQ(box->GetText().CString(), "dropped");
  EXPECT_EQ(m_events.Types(), std::vector<int32_t>{kChanged});
  VOwned<VFoundation::VObject> other(new VFoundation::VObject());
  m_events.Clear();
  // An object that is not a string leaves the text alone and is passed on to the listener as
  // kDropFiles; the call returns true in both cases.
  EXPECT_TRUE(box->OnDropFiles(SPoint(2, 3), 0, other.get(), 0));
  EXPECT_STREQ(box->GetText().CString(), "dropped");
  EXPECT_EQ(m_events.Types(), std::vector<int32_t>{CtrlEvent::kDropFiles});
}

TEST_F(TextBoxTest, DrawingFollowsTheStyle) {
  // The default box: white with a black frame, black text from x 4 on.
  CtrlTextBox* box = AddBox(nullptr);
  box->SetText("Wg");
  m_root.Paint(true);
  const platform::gui::Canvas& canvas = m_root.Canvas();
  EXPECT_EQ(canvas.PixelAt(10, 20) & 0xffffff, 0u);
  EXPECT_EQ(canvas.PixelAt(12, 22) & 0xffffff, 0xffffffu);
  // Finds the leftmost pixel that is not white. The loops start inside the frame, since its black
  // would count as ink. Text from x 4 of the box begins at 10 + 4 = 14, with 2 pixels allowed for
  // the glyph's own margin; 1000 stays if nothing was drawn and fails the upper bound.
  int32_t firstInk = 1000;
  for (int32_t x = 11; x < 60; ++x) {
    for (int32_t y = 22; y < 38; ++y) {
      if ((canvas.PixelAt(x, y) & 0xffffff) != 0xffffff) firstInk = std::min(firstInk, x);
    }
  }
  EXPECT_GE(firstInk, 14);
  EXPECT_LE(firstInk, 16);

  // A disabled box with optGreyOutDisabled draws grey text; no background with the option.
  auto* style = MakeStyle(CtrlTextBoxStyle::kOptGreyOutDisabled |
                          CtrlTextBoxStyle::kOptNoBackground | CtrlTextBoxStyle::kOptCentredText);
  style->m_text = VFoundation::VColour(255, 0, 0, 255);
  TestRoot root(100, 30);
  auto* grey = new CtrlTextBox(style);
  grey->Create(0, SRect(0, 0, 100, 30), &root, nullptr);
  grey->Release();
  grey->SetText("MMMM");
  grey->SetEnabled(false);
  root.Paint(true);
  // In a grey pixel red, green and blue are equal, so the smallest value is also the darkest
  // pixel. The style's solid red would give 0xff0000, whose top and bottom bytes differ.
  uint32_t darkest = 0xffffff;
  for (int32_t x = 0; x < 100; ++x) {
    for (int32_t y = 0; y < 30; ++y)
      darkest = std::min(darkest, root.Canvas().PixelAt(x, y) & 0xffffff);
  }
  // Grey (blended at the glyphs' edges), not the style's red.
  EXPECT_EQ(darkest >> 16, darkest & 0xff);
  EXPECT_NEAR(static_cast<int32_t>(darkest & 0xff), 0x80, 8);
  EXPECT_EQ(root.Canvas().PixelAt(0, 0) & 0xffffff, 0xffffffu);
}

TEST_F(TextBoxTest, TheStyleSurvivesXmlAndNamesItsOptions) {
  auto* style = MakeStyle(CtrlTextBoxStyle::kOptEditable | CtrlTextBoxStyle::kOptDragable |
                          CtrlTextBoxStyle::kOptSendValueWhenFocusLost);
  style->m_border = VFoundation::VColour(1, 2, 3, 255);
  // kOptSendValueWhenFocusLost is set but left out of the XML, so it is lost in the round trip and
  // the options read back are the other two. The background colour, which the test did not change,
  // is not written either.
  const std::string xml = VFoundation::xmltest::WriteXML(style);
  EXPECT_NE(xml.find("optEditable=\"true\""), std::string::npos) << xml;
  EXPECT_EQ(xml.find("optSendValueWhenFocusLost"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("colBackground"), std::string::npos) << xml;
  VOwned<CtrlTextBoxStyle> read(new CtrlTextBoxStyle());
  ASSERT_TRUE(VFoundation::xmltest::ReadXML(xml, read.get()));
  EXPECT_EQ(read->GetOptions(), CtrlTextBoxStyle::kOptEditable | CtrlTextBoxStyle::kOptDragable);
  EXPECT_EQ(read->m_border.GetBlue(), 3);
  EXPECT_STREQ(style->GetOptionName(CtrlTextBoxStyle::kOptSendValueWhenFocusLost).CString(),
               "optSendValueWhenFocusLost");
  EXPECT_STREQ(style->GetOptionName(CtrlTextBoxStyle::kOptSmartTile).CString(), "optSmartTile");
  // This name has no opt prefix and its own spelling, so it cannot be derived from the constant.
  EXPECT_STREQ(style->GetOptionName(CtrlTextBoxStyle::kOptCentredText).CString(), "centeredText");
}

}  // namespace
