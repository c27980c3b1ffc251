// CtrlTabPanel shows one of several pages (panels) below a row of toggle buttons, one per page,
// and switches pages when a tab is pressed. CtrlToolBar is a grid of 20 x 20 cells drawn from
// its style's first image, with the hovered cell drawn from the second (a button style's up
// and down images).
#pragma once

#include <cstdint>

#include "foundation/core/object_array.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_style.h"

namespace VCtrl {

class CtrlButtonStyle;

class CtrlTabPanelStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlTabPanelStyle)
  explicit CtrlTabPanelStyle(VFoundation::VClass* cls = nullptr);

  int32_t m_tabBarHeight;
};

class CtrlTabPanel : public Ctrl, public ICtrlListener {
  VDECLARE_CLASS(CtrlTabPanel)
  using Ctrl::Create;
  static constexpr int32_t kFirstTabId = 100;

  explicit CtrlTabPanel(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlTabPanel() override;

  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  void Draw(IGraphicsContext* context) override;
  void OnCtrlEvent(CtrlEvent* event) override;

  void SelectPage(int32_t index);
  void RebuildTabs();

  // The pages, in tab order (retained); add them before the panel is created.
  VFoundation::VObjectArrayTmpl<CtrlPanel>* GetPages() const { return m_pages; }
  void AddPage(CtrlPanel* page) { m_pages->AddObject(page); }
  int32_t GetSelectedIndex() const { return m_selected; }
  CtrlPanel* GetCurrentPage() const { return m_current; }
  CtrlPanel* GetTabBar() const { return m_tabBar; }
  int32_t TabBarHeight() const;

  // The tab buttons' shared style (a toggle without images), made on first use.
  static CtrlButtonStyle* SharedTabStyle();
  static void FreeSharedTabStyle();

 private:
  CtrlPanel* m_tabBar;
  int32_t m_selected;
  CtrlPanel* m_current;
  VFoundation::VObjectArrayTmpl<CtrlPanel>* m_pages;
  SRect m_pageRect;
  SRect m_tabBarRect;
};

class CtrlToolBar : public Ctrl {
  VDECLARE_CLASS(CtrlToolBar)
  using Ctrl::Create;
  static constexpr int32_t kCell = 20;

  explicit CtrlToolBar(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);

  // Keeps its own id and rectangle; takes the parent and the listener.
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;

  int32_t GetHoveredCell() const { return m_hovered; }

 private:
  int32_t m_hovered;
};

}  // namespace VCtrl
