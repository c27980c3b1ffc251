/*
 * Checks a numeric box: how typed text, normalised values, drags and wheel steps turn into a value
 * within the range, and how that value is shown. The tests make a box, change it and compare the
 * number, the shown text or the recorded events. Drags go straight to the box's mouse handlers
 * through Drag, with no window in between.
 */
#include "gui/toolkit/ctrl_value_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/fake_line_edit.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_library.h"
#include "platform/gui/window_port.h"

namespace {

using toolkittest::EventRecorder;
using toolkittest::FakeLineEdit;
using toolkittest::TestRoot;
using VCtrl::CtrlEvent;
using VCtrl::CtrlTextBoxStyle;
using VCtrl::CtrlValueBox;
using VCtrl::SPoint;
using VCtrl::SRect;
using VFoundation::VOwned;

constexpr int32_t kChanged = CtrlEvent::kValueChanged;

class ValueBoxTest : public toolkittest::ControlTest {
 protected:
  void TearDown() override {
    // The captured control is static and outlives the test, so it is cleared before the boxes go
    // with the root.
    VCtrl::Ctrl::SetCaptureCtrl(nullptr);
    CtrlValueBox::FinalizeClass();
    VCtrl::CtrlTextBox::FinalizeClass();
    ControlTest::TearDown();
  }

  // A 60 x 20 box in the root on the range, styled with those options (none: the default).
  CtrlValueBox* AddBox(double minimum, double maximum, int32_t options = -1) {
    // A negative number leaves the style null and gives the constructor's default, which is
    // editable and centred; 0 gives a real style with no option set, which behaves differently.
    VCtrl::CtrlStyle* style = nullptr;
    if (options >= 0) {
      auto* made = new CtrlTextBoxStyle();
      made->Release();
      made->SetOptions(static_cast<uint32_t>(options));
      style = made;
    }
    auto* box = new CtrlValueBox(style);
    box->Create(3, SRect(10, 10, 60, 20), &m_root, &m_events);
    box->Release();
    box->SetRange(minimum, maximum);
    return box;
  }
  // Drags from the press point by dy pixels in steps of 5.
  void Drag(CtrlValueBox* box, int32_t dy, uint32_t modifiers) {
    box->OnMouseDown(SPoint(5, 50), modifiers);
    // Up means a smaller y. With dy at -20 the moves come at y 45, 40, 35 and 30, four in all; dy
    // has to be a multiple of 5 for the last move to reach the release point.
    const int32_t step = dy > 0 ? 5 : -5;
    for (int32_t moved = step; std::abs(moved) <= std::abs(dy); moved += step) {
      box->OnMouseMove(SPoint(5, 50 + moved), modifiers);
    }
    box->OnMouseUp(SPoint(5, 50 + dy), modifiers);
  }

  toolkittest::FakeLineEditFactory m_factory;
  TestRoot m_root{200, 100};
  EventRecorder m_events;
};

TEST_F(ValueBoxTest, TypedTextLandsInTheRange) {
  struct Case {
    double minimum;
    double maximum;
    const char* typed;
    double value;
    const char* shown;
  } const cases[] = {
      {0, 10, "2.5", 2.5, "2.500"},
      {0, 10, "20", 10.0, "10.000"},
      {0, 1, "1/4", 0.25, "0.250"},
      {0, 10, "3/0", 3.0, "3.000"},
      {0, 10, "0/5", 0.0, "0.000"},
      {-10, 10, "-3/4", -0.75, "-0.750"},
      {0, 10, "abc", 0.0, "0.000"},
      {0, 10, "nan", 0.0, "0.000"},
      {0, 10, "-inf", 0.0, "0.000"},
      {10, 0, "4", 4.0, "4.000"},  // a range given the other way round
  };
  for (const Case& c : cases) {
    CtrlValueBox* box = AddBox(c.minimum, c.maximum);
    // Starting from 1.0 shows that "abc" and "nan" really set 0 and do not just leave the old
    // value. A number above the range stops at its end, 20 at 10; a fraction is divided out, and
    // one over zero keeps its upper number, 3/0 giving 3.
    box->SetValueDouble(1.0);
    EXPECT_TRUE(box->SetText(c.typed));
    EXPECT_DOUBLE_EQ(box->GetValueDouble(), c.value) << c.typed;
    EXPECT_STREQ(box->GetText().CString(), c.shown) << c.typed;
  }
}

TEST_F(ValueBoxTest, AnEntryThroughTheEditGoesThroughTheReader) {
  CtrlValueBox* box = AddBox(0, 10);
  box->OnDoubleClick(SPoint(1, 1), 0);  // the default style is editable
  ASSERT_NE(FakeLineEdit::Open(), nullptr);
  EXPECT_TRUE(FakeLineEdit::Open()->Spec().centred);
  FakeLineEdit::Open()->Type("7/2");
  m_events.Clear();
  FakeLineEdit::Open()->Key(platform::gui::kKeyReturn);
  EXPECT_DOUBLE_EQ(box->GetValueDouble(), 3.5);
  EXPECT_STREQ(box->GetText().CString(), "3.500");
  EXPECT_EQ(m_events.Types(), (std::vector<int32_t>{kChanged, CtrlEvent::kEndedWithoutValue}));
}

TEST_F(ValueBoxTest, EqualEndsMakeARangeOneUnitWide) {
  CtrlValueBox* box = AddBox(0, 1);
  box->SetValueDouble(0.5);
  // The old value 0.5 is below the new range of 5 to 6, so it moves up to 5. A range without width
  // would leave the normalised value, a division by that width, undefined.
  box->SetRange(5, 5);
  EXPECT_DOUBLE_EQ(box->GetMinimum(), 5.0);
  EXPECT_DOUBLE_EQ(box->GetMaximum(), 6.0);
  EXPECT_DOUBLE_EQ(box->GetValueDouble(), 5.0);
}

TEST_F(ValueBoxTest, TheIntegerConvertersShowAndReadWholeNumbers) {
  CtrlValueBox* box = AddBox(-10, 10);
  box->ResetFormatters();
  box->SetText("7.9");
  EXPECT_DOUBLE_EQ(box->GetValueDouble(), 7.0);
  EXPECT_STREQ(box->GetText().CString(), "7");
  // Text read by these converters is cut, 7.9 to 7, while shown values are rounded. Halves can
  // differ: -2.5 is shown as "-2" but GetValueInt gives -3. It is reached as (-2.5 + 10) / 20 =
  // 0.375 of the range.
  struct Case {
    double value;
    const char* shown;
    int32_t asInt;
  } const cases[] = {{3.3, "3", 3}, {3.5, "4", 4}, {-2.5, "-2", -3}, {-2.6, "-3", -3}};
  for (const Case& c : cases) {
    // Reached as a drag reaches it: through the normalised value.
    box->SetNormalizedValue((c.value + 10) / 20);
    EXPECT_STREQ(box->GetText().CString(), c.shown) << c.value;
    EXPECT_EQ(box->GetValueInt(), c.asInt) << c.value;
  }
  // Huge values stay inside the integer range.
  char buffer[CtrlValueBox::kTextBufferSize];
  CtrlValueBox::IntValueToText writer;
  // A plain conversion of a double this large to an integer is undefined in C++, so the writer has
  // to stop at the largest 32-bit value first.
  writer.ToText(1e300, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "2147483647");
}

TEST_F(ValueBoxTest, DraggingUpRaisesTheValueFinerWithShift) {
  for (const uint32_t modifiers : {0u, 1u}) {
    CtrlValueBox* box =
        AddBox(0, 1, CtrlTextBoxStyle::kOptDragable | CtrlTextBoxStyle::kOptCentredText);
    box->SetValueDouble(0.5);
    m_events.Clear();
    Drag(box, -20, modifiers);
    // 20 pixels raise the value by 0.1, or 0.005 a pixel on this range; with modifier 1 a pixel
    // counts a tenth of that, so the same drag gives 0.01.
    EXPECT_NEAR(box->GetValueDouble(), modifiers ? 0.51 : 0.6, 1e-9);
    // Each step reported.
    int32_t changes = 0;
    for (int32_t type : m_events.Types()) changes += type == kChanged ? 1 : 0;
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(VCtrl::Ctrl::GetCaptureCtrl(), nullptr);
  }
  // Down to the floor and no further, and no report once nothing changes.
  CtrlValueBox* box = AddBox(0, 1, CtrlTextBoxStyle::kOptDragable);
  m_events.Clear();
  Drag(box, 40, 0);
  EXPECT_DOUBLE_EQ(box->GetValueDouble(), 0.0);
  EXPECT_EQ(m_events.Types(), (std::vector<int32_t>{CtrlEvent::kMouseDown, CtrlEvent::kMouseUp}));
}

TEST_F(ValueBoxTest, WithNoDragSendValueADragReportsOnceAtTheRelease) {
  CtrlValueBox* box =
      AddBox(0, 1, CtrlTextBoxStyle::kOptDragable | CtrlTextBoxStyle::kOptNoDragSendValue);
  m_events.Clear();
  Drag(box, -30, 0);
  // 30 pixels give 30 x 0.005 = 0.15. The six moves report nothing, and the one kChanged comes
  // after kMouseUp.
  EXPECT_NEAR(box->GetValueDouble(), 0.15, 1e-9);
  EXPECT_EQ(m_events.Types(),
            (std::vector<int32_t>{CtrlEvent::kMouseDown, CtrlEvent::kMouseUp, kChanged}));
}

TEST_F(ValueBoxTest, DragableIgnoresTheWheelAndTheOthersIgnoreDragging) {
  CtrlValueBox* dragable = AddBox(0, 1, CtrlTextBoxStyle::kOptDragable);
  EXPECT_TRUE(dragable->OnMouseWheel(SPoint(1, 1), 1.0f, 0));
  EXPECT_DOUBLE_EQ(dragable->GetValueDouble(), 0.0);

  CtrlValueBox* wheel = AddBox(0, 1, 0);
  Drag(wheel, -40, 0);
  EXPECT_DOUBLE_EQ(wheel->GetValueDouble(), 0.0);
  m_events.Clear();
  wheel->OnMouseWheel(SPoint(1, 1), 1.0f, 0);
  // One wheel unit adds 0.025 on this range, and with modifier 1 a tenth of it: 2 x 0.0025 = 0.005
  // on top gives 0.03.
  EXPECT_NEAR(wheel->GetValueDouble(), 0.025, 1e-9);
  wheel->OnMouseWheel(SPoint(1, 1), 2.0f, 1);
  EXPECT_NEAR(wheel->GetValueDouble(), 0.03, 1e-9);
  EXPECT_EQ(m_events.Types(), (std::vector<int32_t>{kChanged, kChanged}));
}

TEST_F(ValueBoxTest, ADisabledBoxIgnoresTheMouse) {
  CtrlValueBox* box = AddBox(0, 1, CtrlTextBoxStyle::kOptDragable);
  box->SetEnabled(false);
  m_events.Clear();
  EXPECT_TRUE(box->OnMouseDown(SPoint(1, 1), 0));
  EXPECT_FALSE(box->OnMouseMove(SPoint(1, -50), 0));
  EXPECT_FALSE(box->OnMouseWheel(SPoint(1, 1), 1.0f, 0));
  EXPECT_TRUE(box->OnMouseUp(SPoint(1, 1), 0));
  EXPECT_TRUE(m_events.m_events.empty());
  EXPECT_EQ(VCtrl::Ctrl::GetCaptureCtrl(), nullptr);
}

TEST_F(ValueBoxTest, TheDefaultStyleIsSharedAndSurvivesALibraryRestart) {
  VFoundation::VClass* cls = VFoundation::VClass::ClassWithName("CtrlValueBox");
  ASSERT_NE(cls, nullptr);
  VOwned<VFoundation::VObject> first(cls->CreateInstance());
  VOwned<CtrlValueBox> second(new CtrlValueBox());
  auto* box = static_cast<CtrlValueBox*>(first.get());
  ASSERT_NE(box->GetStyle(), nullptr);
  EXPECT_EQ(box->GetStyle(), second->GetStyle());
  EXPECT_EQ(box->GetStyle()->GetOptions(),
            CtrlTextBoxStyle::kOptCentredText | CtrlTextBoxStyle::kOptEditable);
  EXPECT_STREQ(box->GetValueString(), "0");
  // The finaliser runs twice without harm; a later box makes a new default style.
  CtrlValueBox::FinalizeClass();
  // The first two boxes still exist here, so the finaliser has to cope with boxes that use the
  // default style.
  CtrlValueBox::FinalizeClass();
  VOwned<CtrlValueBox> third(new CtrlValueBox());
  EXPECT_NE(third->GetStyle(), nullptr);
}

}  // namespace
