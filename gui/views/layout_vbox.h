// CtrlLayoutVBox stacks the controls added to it top to bottom at x 0, in the order of
// addition, and sizes itself to hold them (at least 10 x 10). When its size changes it tells
// its listener with a layout event (type 21), so boxes nested in boxes, and scroll views
// holding a box, follow. A removed child keeps its place in the layout list.
#pragma once

#include <cstdint>

#include "foundation/core/object_array.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"

namespace VCtrl {

class CtrlLayoutVBoxStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlLayoutVBoxStyle)
  explicit CtrlLayoutVBoxStyle(VFoundation::VClass* cls = nullptr);
};

class CtrlLayoutVBox : public Ctrl, public ICtrlListener {
  VDECLARE_CLASS(CtrlLayoutVBox)
  using Ctrl::Create;
  static constexpr int32_t kMinimumSize = 10;

  explicit CtrlLayoutVBox(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlLayoutVBox() override;

  void Draw(IGraphicsContext* context) override;
  bool AddChild(Ctrl* child) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  void OnCtrlEvent(CtrlEvent* event) override;

  void Layout();
  int32_t GetLayoutCount() const { return m_layout->Count(); }

 private:
  VFoundation::VObjectArrayTmpl<Ctrl>* m_layout;
};

}  // namespace VCtrl
