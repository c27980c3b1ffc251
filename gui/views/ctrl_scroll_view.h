// CtrlScrollView shows one content control through a clipping port, with a horizontal bar
// along the bottom and a vertical one along the right, each present only while the content
// is larger than the view that way; moving a bar moves the content. CtrlCollapsePanel is a
// panel with a 20-pixel title button that folds its content away and back and tells its
// listener (type 21) that its size changed, so an enclosing scroll view lays itself out again.
#pragma once

#include <cstdint>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_style.h"

namespace VCtrl {

class CtrlButton;
class CtrlButtonStyle;
class CtrlSlider;

class CtrlScrollViewStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlScrollViewStyle)
  static constexpr uint32_t kOptAlwaysVertical = 8;
  static constexpr uint32_t kOptAlwaysHorizontal = 16;

  // Named only, read by no scroll view.
  static constexpr uint32_t kOptAlwaysHideVertical = 32;
  static constexpr uint32_t kOptAlwaysHorizontalToo = 64;

  explicit CtrlScrollViewStyle(VFoundation::VClass* cls = nullptr, uint32_t options = 0);

  // The installer's toolkit names the bar options: 8 "alwaysShowVSlider", 16 and 64
  // "alwaysShowHSlider" (the two cannot be told apart by name), 32 "alwaysHideVSlider";
  // the instrument's names only the base style's bits.
  const VFoundation::VString& GetOptionName(uint32_t bit) override;

  // Not retained: the style registry keeps styles alive.
  CtrlStyle* m_horizontalBarStyle;
  CtrlStyle* m_verticalBarStyle;

 private:
  static void InitializeClass();
  static void FinalizeClass();
};

class CtrlScrollView : public CtrlView, public ICtrlListener {
  VDECLARE_CLASS(CtrlScrollView)
  using CtrlView::Create;
  static constexpr int32_t kHorizontalBarId = 1;
  static constexpr int32_t kVerticalBarId = 2;
  static constexpr int32_t kContentId = 3;
  static constexpr int32_t kPortId = 4;

  explicit CtrlScrollView(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlScrollView() override;

  bool OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  // Gives the bars the scroll view style's bar styles; the view keeps its own style.
  void SetStyle(CtrlStyle* style) override;

  virtual void PositionContent();
  virtual void GetHorizontalBarRect(SRect* rect);
  virtual void GetVerticalBarRect(SRect* rect);
  virtual int32_t GetScrollBarWidth() { return 10; }

  void OnCtrlEvent(CtrlEvent* event) override;

  void SetContentView(Ctrl* content);
  Ctrl* GetContentCtrl() const { return dynamic_cast<Ctrl*>(GetContent()); }
  CtrlSlider* GetHorizontalBar() const { return m_horizontalBar; }
  CtrlSlider* GetVerticalBar() const { return m_verticalBar; }
  CtrlPanel* GetPort() const { return m_port; }
  bool NeedsHorizontalBar() const;
  bool NeedsVerticalBar() const;
  void LayOutBars();

 private:
  CtrlSlider* m_horizontalBar;
  CtrlSlider* m_verticalBar;
  CtrlPanel* m_port;
};

class CtrlCollapsePanelStyle : public CtrlPanelStyle {
  VDECLARE_CLASS(CtrlCollapsePanelStyle)
  explicit CtrlCollapsePanelStyle(VFoundation::VClass* cls = nullptr);
  ~CtrlCollapsePanelStyle() override;

  CtrlButtonStyle* GetTitleStyle() const { return m_titleStyle; }
  void SetTitleStyle(CtrlButtonStyle* style);

  // The style of panels made without one: a momentary title button filled mid blue.
  static CtrlCollapsePanelStyle* GetDefault();
  static void FreeDefault();

 private:
  CtrlButtonStyle* m_titleStyle;
};

class CtrlCollapsePanel : public CtrlPanel, public ICtrlListener {
  VDECLARE_CLASS(CtrlCollapsePanel)
  using CtrlPanel::Create;
  using CtrlPanel::SerializeAsXML;
  static constexpr int32_t kTitleHeight = 20;
  static constexpr int32_t kTitleId = 1;
  static constexpr int32_t kContentId = 2;

  // The content is the view's content (SetContent), a control.
  explicit CtrlCollapsePanel(CtrlStyle* style = nullptr);
  ~CtrlCollapsePanel() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  bool OnDoubleClick(const SPoint&, uint32_t) override { return false; }

  void SetCollapsed(bool collapsed);
  bool IsCollapsed() const { return m_collapsed; }
  CtrlButton* GetTitleButton() const { return m_title; }
  Ctrl* GetContentCtrl() const { return dynamic_cast<Ctrl*>(GetContent()); }

  void OnCtrlEvent(CtrlEvent* event) override;

 private:
  bool m_collapsed;
  CtrlButton* m_title;
};

}  // namespace VCtrl
