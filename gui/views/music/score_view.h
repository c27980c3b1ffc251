// CtrlScoreView: draws a score (its content) in a simple staff notation: one five-line staff
// per part that has notes, the part's name, the time signature, note heads with stems, sharps,
// ledger lines and bar lines. A standard MIDI file dropped on the view replaces the score; a
// file that does not read leaves the shown score as it was. The view starts empty.
#pragma once

#include <cstdint>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_style.h"

namespace VMusic {
class VPart;
class VScore;
}  // namespace VMusic

namespace VCtrlView {

class CtrlScoreViewStyle : public VCtrl::CtrlStyle {
  VDECLARE_CLASS(CtrlScoreViewStyle)
  explicit CtrlScoreViewStyle(VFoundation::VClass* cls = nullptr);
};

class CtrlScoreView : public VCtrl::CtrlView, public VCtrl::ICtrlListener {
  VDECLARE_CLASS(CtrlScoreView)
  using CtrlView::Create;
  explicit CtrlScoreView(VFoundation::VClass* cls = nullptr);
  ~CtrlScoreView() override;

  // A path (a string object) to an existing ".mid" file (any case) that reads as a score.
  bool OnDropFiles(const VFoundation::SPoint& point, uint32_t modifiers, VFoundation::VObject* data,
                   int32_t unused) override;
  void Draw(VCtrl::IGraphicsContext* context) override;
  virtual void DrawPart(VCtrl::IGraphicsContext* context, int32_t row, VMusic::VPart* part);
  void OnCtrlEvent(VCtrl::CtrlEvent*) override {}

  VMusic::VScore* GetScore() const;

  // Staff geometry: rows 64 pixels apart, the staff's top at row * 64 + 20, notes 64 pixels
  // per quarter note after a 30-pixel margin, 10 pixels more per bar.
  static constexpr int32_t kRowHeight = 64;
  static constexpr int32_t kStaffTop = 20;
  static constexpr int32_t kPixelsPerQuarter = 64;
};

}  // namespace VCtrlView
