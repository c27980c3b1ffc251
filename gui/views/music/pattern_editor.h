// CtrlPatternEditor: a piano-roll editor of a pattern. Time runs left to right in bars split
// into grid divisions, pitch top to bottom one row per MIDI key; notes are boxes that can be
// selected (click, rubber band), moved, duplicated, resized, have their velocity dragged, be
// erased, shifted and transposed from the keyboard. A lane under the grid shows one MIDI
// controller's values (or the notes' velocities) as bars and can be drawn in. Pixel and key
// arithmetic is signed, keys stay within 0 .. 127 and a grid of no size maps nothing.
#pragma once

#include <cstdint>

#include "foundation/core/object_array.h"
#include "foundation/media/geometry.h"
#include "foundation/text/number_text.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_slider.h"

namespace VMusic {
class VNote;
class VPattern;
}  // namespace VMusic

namespace VCtrl {
class CtrlToolBar;
}

namespace VCtrlView {

using VFoundation::SPoint;
using VFoundation::SRect;

class CtrlPatternEditor : public VCtrl::Ctrl, public VCtrl::ICtrlListener {
  VDECLARE_CLASS(CtrlPatternEditor)
  using Ctrl::Create;

  // Flag bits of the mouse and key handlers beside the roots' modifier bits: duplicate the
  // pressed notes (bit 28), keys change durations and transpose (bit 30).
  static constexpr uint32_t kFlagDuplicate = 1u << 28;
  static constexpr uint32_t kFlagAlternate = 1u << 30;
  static constexpr uint32_t kVelocityLane = 128;

  enum DragState : int32_t { kDragGrid = 0, kDragLane = 1, kDragStrip = 2, kIdle = 3 };

  // The converter the quantize box shows its value through.
  class SnapDisplay : public VFoundation::VConvertDoubleToText {};
  static SnapDisplay& SharedSnapDisplay();

  explicit CtrlPatternEditor(VFoundation::VClass* cls = nullptr);
  ~CtrlPatternEditor() override;

  bool OnMouseDown(const SPoint& point, uint32_t flags) override;
  bool OnMouseUp(const SPoint& point, uint32_t flags) override;
  bool OnRightMouseDown(const SPoint&, uint32_t) override { return true; }
  bool OnRightMouseUp(const SPoint& point, uint32_t flags) override;
  bool OnMouseMove(const SPoint& point, uint32_t flags) override;
  bool OnKeyDown(int32_t keyCode, uint32_t flags) override;
  bool OnKeyUp(int32_t keyCode, uint32_t flags) override;
  void Draw(VCtrl::IGraphicsContext* context) override;
  bool Create(int32_t id, const SRect& rect, VCtrl::Ctrl* parent,
              VCtrl::ICtrlListener* listener) override;
  void OnCtrlEvent(VCtrl::CtrlEvent* event) override;

  enum class Shift { kStart, kDuration, kKey };
  void ShiftSelectedNotes(Shift what, double delta);
  void DeleteSelectedNotes();
  void DeleteAllNotes();

  // The edited pattern (retained); none edits nothing.
  void SetPattern(VMusic::VPattern* pattern);
  VMusic::VPattern* GetPattern() const { return m_pattern; }
  VFoundation::VObjectArrayTmpl<VMusic::VNote>* GetSelection() const { return m_selection; }

  // --- the mapping between pixels, keys and times ---
  int32_t Columns() const;
  int32_t ColumnOfX(int32_t x) const;
  double TimeOfColumn(int32_t column) const;
  double FreeTimeOfX(int32_t x) const;
  // The key of a y, limited to 0 .. 127.
  int32_t KeyOfY(int32_t y) const;
  int32_t XOfTime(double time) const;
  int32_t RowTopOfKey(double key) const;

  SRect GetGridRect() const { return m_grid; }
  SRect GetLaneRect() const { return m_lane; }
  SRect GetStripRect() const { return m_strip; }
  float GetScroll() const { return m_scroll; }
  float GetVisibleBars() const { return m_visibleBars; }
  float GetTotalBars() const { return m_totalBars; }
  void SetTotalBars(float bars) { m_totalBars = bars; }
  int32_t GetTopKey() const { return m_topKey; }
  uint32_t GetDivisions() const { return m_divisions; }
  uint32_t GetLaneController() const { return m_laneController; }
  int32_t GetDragState() const { return m_dragState; }
  int32_t GetEraseMode() const { return m_eraseMode; }
  VMusic::VNote* GetCurrentNote() const { return m_currentNote; }
  bool IsResizing() const { return m_resizing; }
  bool IsVelocityDrag() const { return m_velocityDrag; }
  bool IsBandActive() const { return m_bandActive; }
  // The child boxes (null when no value box class is registered).
  Ctrl* GetQuantizeBox() const { return m_quantizeBox; }
  Ctrl* GetZoomBox() const { return m_zoomBox; }
  Ctrl* GetControllerBox() const { return m_controllerBox; }

  // The nine named colours of the editor (class initialiser and finaliser).
  static void InitializeColours();
  static void FinalizeColours();

 private:
  bool IsSelected(VMusic::VNote* note) const;
  bool InShownRows(int32_t key) const;
  // The lane value of y (0 .. 127) and the lane press/drag at the time of x.
  void WriteLaneValue(int32_t x, int32_t value);
  bool BelongsToLane(const VMusic::VNote* note) const;
  void RedrawGrid();
  void RedrawWideGrid();
  void RedrawLane();
  void RedrawGridAndVelocityLane();
  void EndNoteDrag();
  // What a value box starts with: its range, its value and the converter it shows its value
  // through (none: the box's own).
  struct BoxSetup {
    double minimum;
    double maximum;
    double value;
    VFoundation::VConvertToTextTmpl<double>* display;
  };
  Ctrl* MakeValueBox(int32_t id, const SRect& rect, const BoxSetup& setup);

  VFoundation::VObjectArrayTmpl<VMusic::VNote>* m_selection;
  VCtrl::CtrlSlider* m_timeSlider;
  VCtrl::CtrlSlider* m_pitchSlider;
  float m_scroll;
  float m_visibleBars;
  float m_totalBars;
  float m_dragOffset;
  bool m_resizing;
  bool m_laneDrawing;
  bool m_velocityDrag;
  int32_t m_previewKey;
  int32_t m_velocityDragY;
  VMusic::VNote* m_currentNote;
  int32_t m_topKey;
  uint32_t m_rows;
  uint32_t m_divisions;
  int32_t m_eraseMode;
  bool m_bandActive;
  bool m_bandRedraw;
  SRect m_previousBand;
  SRect m_band;
  SPoint m_bandAnchor;
  int32_t m_dragState;
  VMusic::VPattern* m_pattern;
  uint32_t m_laneController;
  SRect m_grid, m_lane, m_strip;
  Ctrl* m_controllerBox;
  Ctrl* m_quantizeBox;
  Ctrl* m_zoomBox;
  VCtrl::CtrlToolBar* m_toolBar;
};

}  // namespace VCtrlView
