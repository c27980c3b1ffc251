/*
 * Drives a pattern editor with hand-made mouse, key and control events and checks what becomes of
 * the notes in the pattern it shows. The fixture places the editor in a test root at a size that
 * gives round numbers: a bar is 50 pixels wide and a key 8 high. Tests turn keys and columns into
 * points, press, move and release in that order, then read the notes or the editor's state.
 */
#include "gui/views/music/pattern_editor.h"

#include <gtest/gtest.h>

#include "foundation/music/note.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_value_box.h"
#include "gui/toolkit/test_root.h"
#include "gui/views/drawing_recorder.h"

namespace VCtrlView {
namespace {

using VMusic::VNote;

constexpr uint32_t kLeft = 16;

// A control whose value a test sets, standing in for the editor's boxes and sliders.
class ValueSource : public VCtrl::Ctrl {
 public:
  explicit ValueSource(int32_t id) { SetId(id); }
  float GetValueFloat() override { return m_value; }
  int32_t GetValueInt() override { return static_cast<int32_t>(m_value); }
  float m_value = 0.0f;
};

// An editor of 402 x 285 pixels: the grid is (40, 23, 400, 200), 32 columns of 12.5 pixels
// (8 bars of 4) and 25 rows of 8 pixels from key 48 down to key 24.
class PatternEditorTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    m_editor = new CtrlPatternEditor();
    m_editor->Create(1, SRect(0, 0, 402, 285), &m_root, nullptr);
    m_editor->Release();
    m_pattern = VMusic::VPattern::New();
    m_editor->SetPattern(m_pattern);
  }
  void TearDown() override {
    m_pattern->Release();
    ControlTest::TearDown();
  }
  // Returns a borrowed pointer: the pattern's reference keeps the note alive after the release, as
  // long as the note stays in the pattern. VNote takes the duration before the key, unlike this
  // helper.
  VNote* AddNote(double time, double key, double duration) {
    auto* note = new VNote(time, duration, key, 100.0f);
    m_pattern->AddNote(note);
    note->Release();
    return note;
  }
  // The y of a row's middle and the x of a column's middle.
  static int32_t YOfKey(int32_t key) { return 23 + (48 - key) * 8 + 4; }
  // The 12.5 pixels of a column are written as 25 / 2 to stay in integers: column 5 gives 40 + 62
  // + 6 = 108, inside its span of 102.5 to 115.
  static int32_t XOfColumn(int32_t column) { return 40 + column * 25 / 2 + 6; }
  // The source's id tells the editor which setting the value is for: here 4 is the quantize
  // choice, 6 the scroll and 8 the visible bars. A bare source lets a test send values outside a
  // real box's range.
  void Send(int32_t id, float value) {
    ValueSource source(id);
    source.m_value = value;
    VCtrl::CtrlEvent event(VCtrl::CtrlEvent::kValueChanged, 0, 0, 0, 0, &source);
    m_editor->OnCtrlEvent(&event);
  }

  toolkittest::TestRoot m_root{420, 300};
  CtrlPatternEditor* m_editor = nullptr;
  VMusic::VPattern* m_pattern = nullptr;
};

TEST_F(PatternEditorTest, TheMappingIsSignedAndKeysStopAtTheEnds) {
  EXPECT_EQ(m_editor->Columns(), 32);
  EXPECT_EQ(m_editor->KeyOfY(YOfKey(40)), 40);
  EXPECT_EQ(m_editor->KeyOfY(-5000), 127);  // far above the grid
  EXPECT_EQ(m_editor->KeyOfY(5000), 0);     // far below it
  EXPECT_EQ(m_editor->ColumnOfX(30), 0);    // left of the grid: no wrap to a huge column
  EXPECT_EQ(m_editor->XOfTime(1.0), 90);
}

TEST_F(PatternEditorTest, APressInTheFirstColumnOrOutsideTheRowsDoesNothing) {
  VNote* note = AddNote(0.0, 40, 1.0);
  // The note covers x 40 to 90, so this press at x 46 is on it and is still ignored because of the
  // column.
  m_editor->OnMouseDown(SPoint(XOfColumn(0), YOfKey(40)), 0);
  EXPECT_EQ(m_editor->GetCurrentNote(), nullptr);
  EXPECT_FALSE(m_editor->IsBandActive());
  EXPECT_EQ(m_editor->GetSelection()->Count(), 0);
  m_editor->OnMouseUp(SPoint(0, 0), 0);
  m_editor->OnMouseDown(SPoint(XOfColumn(2), YOfKey(40)), 0);
  EXPECT_EQ(m_editor->GetCurrentNote(), note);
}

TEST_F(PatternEditorTest, ResizingKeepsEveryDurationAboveTheFloor) {
  VNote* pressed = AddNote(1.0, 40, 0.5);
  VNote* other = AddNote(2.0, 36, 0.2);
  m_editor->OnMouseDown(SPoint(110, YOfKey(40)), 0);  // the last quarter of the note
  ASSERT_TRUE(m_editor->IsResizing());
  m_editor->GetSelection()->AddObject(other);
  // The pressed note is made to end 0.01 bars before the end of the pointer's column: x 95 is in
  // column 4, which ends at 1.25, so 1.25 - 1.0 - 0.01 = 0.24. The same change, -0.26, goes to the
  // other selected note, which keeps its length while the pressed one still changes.
  m_editor->OnMouseMove(SPoint(95, YOfKey(40)), kLeft);  // column 4: 0.24 bars
  EXPECT_NEAR(pressed->duration, 0.24, 1e-9);
  EXPECT_NEAR(other->duration, 0.2, 1e-9);               // 0.2 - 0.26 would be below the floor
  // Column 3 ends at 1.0, where the note starts, hence 1.0 - 1.0 - 0.01 = -0.01.
  m_editor->OnMouseMove(SPoint(80, YOfKey(40)), kLeft);  // would reach -0.01: nothing
  EXPECT_NEAR(pressed->duration, 0.24, 1e-9);
  m_editor->OnMouseUp(SPoint(80, YOfKey(40)), 0);
  EXPECT_FALSE(m_editor->IsResizing());
}

TEST_F(PatternEditorTest, MovedAndTransposedNotesStopAtKeyZero) {
  VNote* pressed = AddNote(1.0, 30, 0.2);
  VNote* low = AddNote(3.0, 1, 0.2);
  m_editor->OnMouseDown(SPoint(91, YOfKey(30)), 0);  // the note's first quarter: a move
  ASSERT_EQ(m_editor->GetCurrentNote(), pressed);
  ASSERT_FALSE(m_editor->IsVelocityDrag());
  m_editor->GetSelection()->AddObject(low);
  // Six rows down takes the pressed note from 30 to 24. The low note would reach 1 - 6 = -5 and
  // stops at 0, without holding the pressed note back.
  m_editor->OnMouseMove(SPoint(91, YOfKey(24)), kLeft);
  EXPECT_EQ(pressed->key, 24.0);
  EXPECT_EQ(low->key, 0.0);
  m_editor->OnMouseUp(SPoint(0, 0), 0);
  EXPECT_TRUE(m_editor->OnKeyDown(40, CtrlPatternEditor::kFlagAlternate));
  EXPECT_EQ(pressed->key, 23.0);
  EXPECT_EQ(low->key, 0.0);
  EXPECT_TRUE(m_editor->OnKeyDown(37, 0));  // a division earlier
  EXPECT_DOUBLE_EQ(low->time, 3.0 - 0.25);
  EXPECT_FALSE(m_editor->OnKeyDown(20, 0));
}

TEST_F(PatternEditorTest, ZoomingPullsTheScrollBack) {
  m_editor->SetTotalBars(16.0f);
  // Value 0 gives the furthest scroll: 16 bars in all less 8 visible leaves 8.
  Send(6, 0.0f);
  EXPECT_EQ(m_editor->GetScroll(), 8.0f);
  // Twelve visible bars leave only 16 - 12 = 4 to scroll, so the old 8 is pulled back.
  Send(8, 12.0f);
  EXPECT_EQ(m_editor->GetVisibleBars(), 12.0f);
  EXPECT_EQ(m_editor->GetScroll(), 4.0f);
  Send(8, 0.0f);  // no bars at all: refused
  EXPECT_EQ(m_editor->GetVisibleBars(), 12.0f);
  // The value is the index of a choice, not a number of divisions: choice 5 means 8 divisions, and
  // 9, past the last choice, leaves the 8 in place.
  Send(4, 5.0f);
  EXPECT_EQ(m_editor->GetDivisions(), 8u);
  Send(4, 9.0f);
  EXPECT_EQ(m_editor->GetDivisions(), 8u);
}

TEST_F(PatternEditorTest, APressInTheControllerLaneAddsAnUpdate) {
  const SRect lane = m_editor->GetLaneRect();
  // x 140 is 100 pixels into the grid, which at 50 pixels a bar is time 2.0.
  m_editor->OnMouseDown(SPoint(140, 300), 0);
  ASSERT_EQ(m_pattern->notes->Count(), 1);
  const VNote* update = m_pattern->notes->At(0);
  EXPECT_EQ(update->type, VNote::noteUpdate);
  EXPECT_EQ(update->controller, 11);
  EXPECT_DOUBLE_EQ(update->time, 2.0);
  // An update carries its controller value in key: the height above the lane's bottom, scaled to 0
  // to 127 with integer division.
  EXPECT_EQ(update->key, (lane.y + lane.height - 300) * 127 / lane.height);
  m_editor->OnMouseMove(SPoint(140, lane.y + lane.height), kLeft);  // the bottom: 0
  EXPECT_EQ(m_pattern->notes->Count(), 1);
  EXPECT_EQ(m_pattern->notes->At(0)->key, 0.0);
  m_editor->OnMouseUp(SPoint(0, 0), 0);
  EXPECT_EQ(m_editor->GetDragState(), CtrlPatternEditor::kIdle);
}

TEST_F(PatternEditorTest, TheQuantizeBoxShowsItsChoiceThroughTheSnapDisplayAndReachesEveryChoice) {
  auto* quantize = static_cast<VCtrl::CtrlValueBox*>(m_editor->GetQuantizeBox());
  ASSERT_NE(quantize, nullptr);
  ASSERT_TRUE(quantize->IsKindOfClass(VCtrl::CtrlValueBox::GetClass()));
  EXPECT_EQ(quantize->m_valueToText, &CtrlPatternEditor::SharedSnapDisplay());
  EXPECT_EQ(quantize->GetValueInt(), 3);  // the choice of the editor's 4 divisions
  char shown[VCtrl::CtrlValueBox::kTextBufferSize] = {};
  CtrlPatternEditor::SharedSnapDisplay().ToText(3.0, shown, sizeof shown);
  EXPECT_STREQ(quantize->GetText().CString(), shown);
  // Typed choices go through the box's range to the editor: the last choice is 8 divisions.
  struct Case {
    const char* typed;
    uint32_t divisions;
  };
  // The order matters: the last case leaves choice 2 in the box, whose text is compared after the
  // loop. The typed 9 is past the range and ends at the last choice, like 5.
  for (const Case& c : {Case{"5", 8u}, Case{"0", 1u}, Case{"9", 8u}, Case{"2", 3u}}) {
    quantize->SetText(c.typed);
    VCtrl::CtrlEvent event(VCtrl::CtrlEvent::kValueChanged, 0, 0, 0, 0, quantize);
    m_editor->OnCtrlEvent(&event);
    EXPECT_EQ(m_editor->GetDivisions(), c.divisions) << c.typed;
  }
  CtrlPatternEditor::SharedSnapDisplay().ToText(2.0, shown, sizeof shown);
  EXPECT_STREQ(quantize->GetText().CString(), shown);
}

TEST_F(PatternEditorTest, TheBoxesStartAtTheEditorsStateAndLeaveTheLaneToTheEditor) {
  auto* zoom = static_cast<VCtrl::CtrlValueBox*>(m_editor->GetZoomBox());
  auto* controller = static_cast<VCtrl::CtrlValueBox*>(m_editor->GetControllerBox());
  ASSERT_NE(zoom, nullptr);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(zoom->GetValueDouble(), 8.0);
  EXPECT_EQ(controller->GetValueInt(), 11);
  controller->SetText("128");  // the velocity lane is reachable from the box
  VCtrl::CtrlEvent event(VCtrl::CtrlEvent::kValueChanged, 0, 0, 0, 0, controller);
  m_editor->OnCtrlEvent(&event);
  EXPECT_EQ(m_editor->GetLaneController(), CtrlPatternEditor::kVelocityLane);
  // A press routed by the root into the lane reaches the editor, not a box over the lane.
  const SRect lane = m_editor->GetLaneRect();
  const SPoint inLane(140, lane.y + 10);
  EXPECT_EQ(m_root.FindCtrlAt(inLane, true), m_editor);
  controller->SetText("11");
  m_editor->OnCtrlEvent(&event);
  m_root.MouseDown(inLane.x, inLane.y);
  m_root.MouseUp(inLane.x, inLane.y);
  ASSERT_EQ(m_pattern->notes->Count(), 1);
  EXPECT_EQ(m_pattern->notes->At(0)->type, VNote::noteUpdate);
}

TEST_F(PatternEditorTest, ARubberBandSelectsTheNotesItSpans) {
  AddNote(1.0, 40, 0.2);
  AddNote(1.5, 38, 0.2);
  AddNote(5.0, 30, 0.2);
  // The band runs from x 71 to 171 and from key 44 to key 36. The notes at x 90 and 115 lie inside
  // it, the one at bar 5, x 290, does not.
  m_editor->OnMouseDown(SPoint(XOfColumn(2), YOfKey(44)), 0);
  ASSERT_TRUE(m_editor->IsBandActive());
  m_editor->OnMouseMove(SPoint(XOfColumn(10), YOfKey(36)), kLeft);
  viewtest::DrawingRecorder recorder;
  m_editor->Draw(&recorder);  // draws the band only, and keeps it as drawn
  m_editor->OnMouseUp(SPoint(XOfColumn(10), YOfKey(36)), 0);
  EXPECT_EQ(m_editor->GetSelection()->Count(), 2);
}

TEST_F(PatternEditorTest, EraseModeRemovesPressedNotes) {
  AddNote(1.0, 40, 0.5);
  EXPECT_TRUE(m_editor->OnKeyDown('E', 0));
  m_editor->OnMouseDown(SPoint(XOfColumn(5), YOfKey(40)), 0);
  EXPECT_EQ(m_pattern->notes->Count(), 0);
  EXPECT_TRUE(m_editor->OnKeyUp('E', 0));
  EXPECT_EQ(m_editor->GetEraseMode(), 0);
}

TEST_F(PatternEditorTest, TheTopRowIsNotDrawn) {
  AddNote(1.0, 48, 0.5);
  AddNote(1.0, 47, 0.5);
  viewtest::DrawingRecorder recorder;
  m_editor->Draw(&recorder);
  int32_t backgrounds = 0;
  for (const auto& op : recorder.Of(viewtest::DrawingRecorder::Kind::kFill)) {
    if (op.colour.GetRed() == 32 && op.colour.GetGreen() == 48 && op.colour.GetBlue() == 96) {
      ++backgrounds;
      // Key 47 is the second row, whose top is 31, and the fill starts one pixel lower. A drawn
      // key 48 would add a second fill.
      EXPECT_EQ(op.y, 23 + 8 + 1);
    }
  }
  EXPECT_EQ(backgrounds, 1);
}

TEST_F(PatternEditorTest, AGridOfNoSizeMapsNothing) {
  // The 402 x 285 editor has a grid of 400 x 200, so a view of 2 x 85 leaves exactly 0 x 0 and the
  // smaller ones leave no room at all. Mapping a point must not divide by such a size.
  for (const SRect& rect : {SRect(0, 0, 1, 10), SRect(0, 0, 0, 0), SRect(0, 0, 2, 85)}) {
    VFoundation::VOwned<CtrlPatternEditor> editor(new CtrlPatternEditor());
    editor->Create(2, rect, nullptr, nullptr);
    editor->SetPattern(m_pattern);
    AddNote(1.0, 40, 0.5);
    const int32_t notes = m_pattern->notes->Count();
    for (const SPoint& p : {SPoint(40, 23), SPoint(39, 10), SPoint(0, 0), SPoint(41, -40)}) {
      editor->OnMouseDown(p, 0);
      editor->OnMouseMove(p, kLeft);
      editor->OnMouseUp(p, 0);
    }
    viewtest::DrawingRecorder recorder;
    editor->Draw(&recorder);
    editor->SetPattern(nullptr);
    // No press on a grid of no size lands on a key or a time: nothing is added or moved.
    ASSERT_EQ(m_pattern->notes->Count(), notes);
    for (int32_t i = 0; i < notes; ++i) {
      const VNote* note = m_pattern->notes->At(i);
      EXPECT_EQ(note->time, 1.0);
      EXPECT_EQ(note->key, 40.0);
    }
  }
}

}  // namespace
}  // namespace VCtrlView
