// CtrlMenu: a vertical menu of 13-pixel rows inside an inner panel, with a 10-pixel scroll bar
// on the right while the rows do not fit. Rows (CtrlMenuItem) hold a text, an optional image,
// an optional sub-menu that opens beside the menu on the root control, and an optional
// identifier object. A chosen row reaches the top menu's listener once, with the top menu as
// source, however deep it sits. CtrlMenuItemStyle carries the rows' colours and whether
// separators and sub-menu rows take clicks.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/text.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {

class CtrlMenu;
class CtrlPanel;
class CtrlSlider;

class CtrlMenuItemStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlMenuItemStyle)
  explicit CtrlMenuItemStyle(VFoundation::VClass* cls = nullptr);

  virtual void SetTextColour(const VFoundation::VColour& colour) { m_text = colour; }
  virtual void SetSelectionColour(const VFoundation::VColour& colour) { m_selection = colour; }
  virtual void SetAccessoriesColour(const VFoundation::VColour& colour) { m_accessories = colour; }
  virtual bool SetSeparatorSelectable(bool on) { return m_separatorSelectable = on; }
  virtual bool SetSubMenuSelectable(bool on) { return m_subMenuSelectable = on; }
  virtual VFoundation::VColour& GetTextColour() { return m_text; }
  virtual VFoundation::VColour& GetSelectionColour() { return m_selection; }
  virtual VFoundation::VColour& GetAccessoriesColour() { return m_accessories; }
  virtual bool IsSeparatorSelectable() const { return m_separatorSelectable; }
  virtual bool IsSubMenuSelectable() const { return m_subMenuSelectable; }

 private:
  static void InitializeClass();
  static void FinalizeClass();
  static std::span<StyleField> Fields();

  VFoundation::VColour m_text;
  VFoundation::VColour m_selection;
  VFoundation::VColour m_accessories;
  bool m_separatorSelectable;
  bool m_subMenuSelectable;
};

class CtrlMenuItem : public Ctrl {
  VDECLARE_CLASS(CtrlMenuItem)
  using Ctrl::Create;
  using Ctrl::SerializeAsXML;
  explicit CtrlMenuItem(const char* text = "", VFoundation::VImage* image = nullptr,
                        CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlMenuItem() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseEnter() override;
  bool OnMouseLeave() override;
  void Draw(IGraphicsContext* context) override;
  const VFoundation::VString& GetText() const override;

  virtual void SetSelected(bool selected);
  virtual bool SetItemText(const char* text, const VFoundation::VColour& colour);
  virtual void SetImage(VFoundation::VImage* image);
  virtual void MakeSeparator();
  virtual void SetSubMenu(CtrlMenu* menu);
  virtual void OpenSubMenu();
  virtual void CloseSubMenu();
  virtual VFoundation::VObject* GetIdentifier() const { return m_identifier; }
  virtual void SetIdentifier(VFoundation::VObject* identifier);

  bool IsSelected() const { return m_selected; }
  bool IsPressed() const { return m_pressed; }
  bool IsSeparator() const { return m_separator; }
  bool HasSubMenu() const { return m_hasSubMenu; }
  bool IsSubMenuOpen() const { return m_subMenuOpen; }
  CtrlMenu* GetSubMenu() const { return m_subMenu; }
  VFoundation::VImage* GetImage() const { return m_image; }
  VApplication::VText& GetTextRecord() { return m_textRecord; }

 private:
  // Separators and sub-menu rows take clicks only when their style says so.
  bool TakesClicks() const;

  bool m_selected;
  bool m_pressed;
  bool m_separator;
  bool m_hasSubMenu;
  bool m_subMenuOpen;
  VApplication::VText m_textRecord;
  VFoundation::VObjectRef<VFoundation::VImage> m_image;
  CtrlMenu* m_subMenu;
  VFoundation::VObject* m_identifier;
};

class CtrlMenu : public Ctrl, public ICtrlListener {
  VDECLARE_CLASS(CtrlMenu)
  using Ctrl::Create;
  using Ctrl::SerializeAsXML;
  static constexpr int32_t kRowHeight = 13;
  static constexpr int32_t kScrollBarWidth = 10;
  static constexpr int32_t kScrollBarId = -5000;

  explicit CtrlMenu(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlMenu() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  void Draw(IGraphicsContext* context) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;

  virtual void AddItem(CtrlMenuItem* item);
  virtual void RemoveItem(int32_t id);
  virtual void RemoveAllItems();
  virtual int32_t GetSelectedIndex() const { return m_selectedIndex; }
  virtual Ctrl* GetSelectedItem() const { return m_selectedItem; }
  virtual int32_t GetItemCount() const;
  virtual Ctrl* GetItemAt(int32_t index) const;
  virtual void ResetLayout();
  virtual void SetBounds(const SRect& rect);

  void OnCtrlEvent(CtrlEvent* event) override;

  CtrlPanel* GetScrollPanel() const { return m_panel; }
  CtrlSlider* GetScrollBar() const { return m_scrollBar; }
  // The fit flag: no style of the toolkit offers it, so menus always keep their height.
  bool FitsItems() const { return false; }

 private:
  void Relayout();
  void SizePanelToItems();
  void FitToItems();
  void UpdateScrollBar();
  void ShowScrollBar();
  void HideScrollBar();
  // Gives every item the width, keeping its y and height.
  void SetItemWidths(int32_t width);
  void CloseAllSubMenus();

  CtrlPanel* m_panel;
  CtrlSlider* m_scrollBar;
  int32_t m_selectedIndex;
  Ctrl* m_selectedItem;
};

}  // namespace VCtrl
