// CtrlTreeView shows a tree of VTree nodes as an indented list of rows, one row per visible
// node (the root first), with a "+"/"-" box in front of every node that has children and a
// vertical scroll slider with two arrow buttons along its right side. Clicks on rows go to
// the listener with the node as the event's object. The tree, expanded and collapsed state
// included, lives in the nodes; the view keeps only the first row shown.
#pragma once

#include <cstdint>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/ctrl_style.h"

namespace VFoundation {
class VTree;
}

namespace VCtrl {

class CtrlTreeViewStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlTreeViewStyle)
  // Retains the three styles (none gives the controls' own looks).
  explicit CtrlTreeViewStyle(CtrlStyle* sliderStyle = nullptr, CtrlStyle* upStyle = nullptr,
                             CtrlStyle* downStyle = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlTreeViewStyle() override;

  VFoundation::VObjectRef<CtrlStyle> m_sliderStyle;
  VFoundation::VObjectRef<CtrlStyle> m_upStyle;
  VFoundation::VObjectRef<CtrlStyle> m_downStyle;
};

class CtrlTreeView : public CtrlView, public ICtrlListener {
  VDECLARE_CLASS(CtrlTreeView)
  using CtrlView::Create;
  using CtrlView::SerializeAsXML;

  explicit CtrlTreeView(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlTreeView() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) override;
  bool OnKeyDown(int32_t keyCode, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  void SetStyle(CtrlStyle* style) override;
  // Only a VTree (exactly) or none; anything else leaves the root as it is.
  void SetContent(VFoundation::VObject* content) override;
  VFoundation::VObject* GetContent() const override;
  void OnCtrlEvent(CtrlEvent* event) override;

  virtual void DrawToggle(IGraphicsContext* context, const SRect& box, VFoundation::VTree* node);
  virtual void DrawNodeText(IGraphicsContext* context, const SRect& rect, VFoundation::VTree* node);
  // Called after every change of scroll position, expansion or content.
  virtual void TreeChanged() {}

  // The node shown in a row (0: the root) with its depth below the root; null past the end.
  VFoundation::VTree* NodeAtRow(int32_t row, int32_t* depth) const;
  int32_t VisibleNodes() const;
  int32_t GetFirstRow() const { return m_firstRow; }
  int32_t GetRowCapacity() const { return m_rowCapacity; }
  CtrlSlider* GetSlider() const { return m_slider; }
  CtrlButton* GetUpButton() const { return m_upButton; }
  CtrlButton* GetDownButton() const { return m_downButton; }

 private:
  VFoundation::VTree* HitRow(const SPoint& point, bool* onText) const;
  void UpdateScrollBar();
  bool SendNodeEvent(int32_t type, const SPoint& point, uint32_t modifiers);

  VFoundation::VTree* m_root;
  int32_t m_firstRow;
  int32_t m_rowCapacity;
  int32_t m_rowHeight;
  int32_t m_topMargin;
  int32_t m_leftMargin;
  CtrlSlider* m_slider;
  CtrlButton* m_upButton;
  CtrlButton* m_downButton;
  SRect m_itemArea;
  SRect m_toggleBox;
};

}  // namespace VCtrl
