/*
 * Checks that a group turns loose buttons into a one-of-many choice. Each button has the group as
 * both parent and listener, so a press travels from the button to the group, and the group reports
 * to the fixture's recorder under its own name. SetUp has to start the toolkit before it makes the
 * style, the group and the three buttons.
 */
#include "gui/toolkit/ctrl_button_group.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/test_root.h"

namespace {

using toolkittest::EventRecorder;
using toolkittest::TestRoot;
using VCtrl::CtrlButton;
using VCtrl::CtrlButtonGroup;
using VCtrl::CtrlButtonStyle;
using VCtrl::CtrlEvent;
using VCtrl::SPoint;
using VCtrl::SRect;

class ButtonGroupTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    m_style = new CtrlButtonStyle();  // momentary, as made by name
    m_style->Release();
    m_group = new CtrlButtonGroup();
    m_group->Create(0, SRect(0, 0, 100, 100), &m_root, &m_events);
    m_group->Release();
    // Child order: (40, 0), (0, 0), (0, 40).
    for (SPoint at : {SPoint(40, 0), SPoint(0, 0), SPoint(0, 40)}) Add(at);
  }
  CtrlButton* Add(SPoint at) {
    auto* button = new CtrlButton(m_style);
    // Placed before it joins, so the group sorts it where it stands.
    button->SetRect(at.x, at.y, 20, 20);
    button->Create(0, SRect(at.x, at.y, 20, 20), m_group, m_group);
    button->Release();
    m_buttons.push_back(button);
    return button;
  }
  void Press(CtrlButton* button) {
    button->OnMouseDown(SPoint(2, 2), 0);
    button->OnMouseUp(SPoint(2, 2), 0);
  }
  // The states come in the order the buttons were added, not in the group's order, so position 1
  // here is the group's button 0.
  std::vector<bool> States() {
    std::vector<bool> states;
    for (CtrlButton* button : m_buttons) states.push_back(button->GetValueBool());
    return states;
  }

  TestRoot m_root{100, 100};
  CtrlButtonStyle* m_style = nullptr;
  CtrlButtonGroup* m_group = nullptr;
  std::vector<CtrlButton*> m_buttons;
  EventRecorder m_events;
};

TEST_F(ButtonGroupTest, ButtonsAreOrderedByPositionAndBecomeToggles) {
  ASSERT_EQ(m_group->GetButtonCount(), 3);
  // The sort key is x + y: (0, 0) gives 0, while (40, 0) and (0, 40) both give 40.
  EXPECT_EQ(m_group->GetButtonAt(0), m_buttons[1]);  // (0, 0)
  EXPECT_EQ(m_group->GetButtonAt(1), m_buttons[0]);  // equal sums keep the child order
  EXPECT_EQ(m_group->GetButtonAt(2), m_buttons[2]);
  // The group selects its button 0 by itself, which is the second one added.
  EXPECT_EQ(States(), (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(m_style->HasOption(CtrlButtonStyle::kOptMomentary));  // shared: all toggles
}

TEST_F(ButtonGroupTest, APressMovesTheSelectionAndThePressOnTheSelectedOneIsSilent) {
  Press(m_buttons[2]);
  EXPECT_EQ(States(), (std::vector<bool>{false, false, true}));
  ASSERT_EQ(m_events.Types(),
            (std::vector<int32_t>{CtrlEvent::kValueChanged, CtrlEvent::kMouseDown}));
  // The change comes from the group and carries the new index, so a listener need not know the
  // buttons.
  EXPECT_EQ(m_events.m_events[0].source, m_group);
  EXPECT_EQ(m_events.m_events[0].index, 2);
  m_events.Clear();
  Press(m_buttons[2]);
  EXPECT_EQ(States(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(m_events.Types(), (std::vector<int32_t>{CtrlEvent::kMouseDown}));
}

TEST_F(ButtonGroupTest, SetValueIntMinusOneClearsAndAFourthButtonResets) {
  // An index of -1 means that no button is selected.
  m_group->SetValueInt(-1);
  EXPECT_EQ(States(), (std::vector<bool>{false, false, false}));
  Press(m_buttons[0]);
  EXPECT_EQ(m_group->GetSelectedIndex(), 1);
  // 60 + 60 = 120 sorts last, so the older buttons keep their indexes; the selection still goes
  // from 1 back to 0.
  Add(SPoint(60, 60));
  EXPECT_EQ(m_group->GetButtonCount(), 4);
  EXPECT_EQ(m_group->GetSelectedIndex(), 0);
  EXPECT_EQ(States(), (std::vector<bool>{false, true, false, false}));
  EXPECT_TRUE(m_events.m_events.size() >= 2);  // the press, not the rebuild
}

}  // namespace
