// CtrlPopUpMenu: the drop-down list a combo box opens below (or above) itself. It draws its
// rows itself (CtrlMenuItem records of text, colour and image, not child controls), shows a
// scroll bar while the rows overflow, tracks the mouse with automatic scrolling while the
// opening press is held outside, answers the navigation keys and reports once when it
// closes: 9 for a new choice, 11 without one. It also draws its owner's closed face.
// CtrlPopUpMenuStyle carries the colours and the font.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/object_array.h"
#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {

class CtrlMenuItem;
class CtrlSlider;

class CtrlPopUpMenuStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlPopUpMenuStyle)
  // A colour or font not given takes its default; the font is retained.
  explicit CtrlPopUpMenuStyle(const VFoundation::VColour* border = nullptr,
                              const VFoundation::VColour* fill = nullptr,
                              const VFoundation::VColour* text = nullptr,
                              const VFoundation::VColour* highlight = nullptr,
                              VApplication::VFont* font = nullptr, uint32_t options = 0,
                              VFoundation::VClass* cls = nullptr);

  bool SerializeAsXML(VFoundation::VXMLFile* file) override;
  virtual void SetMenuFont(VApplication::VFont* font) { SetFont(font); }
  CtrlStyle* GetScrollBarStyle() const { return m_scrollBarStyle; }
  // Not retained: the style registry keeps styles alive.
  void SetScrollBarStyle(CtrlStyle* style) { m_scrollBarStyle = style; }

  VFoundation::VColour m_border;
  VFoundation::VColour m_fill;
  VFoundation::VColour m_text;
  VFoundation::VColour m_highlight;

 private:
  static void InitializeClass();
  static void FinalizeClass();
  static std::span<StyleField> Fields();

  CtrlStyle* m_scrollBarStyle;
};

class CtrlPopUpMenu : public Ctrl, public ICtrlListener {
  VDECLARE_CLASS(CtrlPopUpMenu)
  using Ctrl::Create;
  using Ctrl::SerializeAsXML;
  static constexpr int32_t kMenuId = 9999;
  static constexpr int32_t kScrollBarId = 1;
  static constexpr int32_t kAutoScrollMs = 100;

  explicit CtrlPopUpMenu(CtrlStyle* style = nullptr);
  CtrlPopUpMenu(CtrlStyle* ownerStyle, CtrlStyle* style);
  ~CtrlPopUpMenu() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) override;
  bool OnKeyDown(int32_t keyCode, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  bool OnTimer(uint32_t timerId) override;
  // The closed face of the owner: the selected row's text (or "<null>") in a box.
  virtual bool DrawSelection(IGraphicsContext* context, Ctrl* owner);
  // That box in the installer's toolkit: as wide as the owner (or the menu) less 4, from
  // y 2, centred in an owner less high than a row and 4 pixels, and as high as an owner
  // lower than a row.
  SRect InstallerFace(Ctrl* owner) const;
  virtual void DrawScrollArrows(IGraphicsContext* context);

  void OnCtrlEvent(CtrlEvent* event) override;

  void SetComboStyle(CtrlStyle* style) { m_ownerStyle = style; }
  void AddItem(const char* text, int32_t id, VFoundation::VImage* image,
               const VFoundation::VColour& colour);
  void RemoveAllItems();
  bool SetSelectedIndex(int32_t index);
  int32_t GetSelectedIndex() const { return m_selectedIndex; }
  // The row's text, or null outside the rows.
  const char* GetItemText(int32_t index) const;
  const char* GetSelectedItemText() const { return GetItemText(m_selectedIndex); }
  int32_t GetItemCount() const { return m_items->Count(); }
  // Opens at the position (in the parent's coordinates); maxRows 0 shows every row, a flip
  // offset of -1 none.
  void ShowAt(const SPoint& position, int32_t maxRows, Ctrl* parent, ICtrlListener* listener,
              int32_t flipOffset);
  bool Close(bool restoreSelection);

  int32_t GetFirstRow() const { return m_firstRow; }
  int32_t GetVisibleRows() const { return m_visibleRows; }
  int32_t GetRowHeight() const { return m_rowHeight; }
  int32_t GetScrollStep() const { return m_scrollStep; }
  bool IsScrollable() const { return m_scrollable; }
  bool IsTimerRunning() const { return m_timerRunning; }
  CtrlSlider* GetScrollBar() const { return m_scrollBar; }
  const SRect& GetShownRect() const { return m_shown; }
  bool IsFitPending() const { return m_fitPending; }

 private:
  CtrlPopUpMenuStyle* MenuStyle() const;
  VApplication::VFont* MenuFont() const;
  CtrlMenuItem* ItemAt(int32_t index) const;
  void ScrollToRow(int32_t row);
  void UpdateScrollBar();
  void UpdateScrollBarValue();
  // Keeps the row in view (the selection's scrolling rule).
  void ScrollIntoView(int32_t index);
  // Closes (restoring the selection when released outside) and reports 9 or 11.
  void CloseAndReport(const SPoint& point, uint32_t modifiers);

  int32_t m_visibleRows;
  int32_t m_firstRow;
  int32_t m_savedSelection;
  bool m_scrollable;
  CtrlStyle* m_ownerStyle;
  VFoundation::VObjectArrayTmpl<CtrlMenuItem>* m_items;
  CtrlSlider* m_scrollBar;
  bool m_mouseInside;
  bool m_openedByPress;
  SRect m_shown;
  int32_t m_selectedIndex;
  int32_t m_pointerRow;
  int32_t m_rowHeight;
  int32_t m_scrollBarWidth;
  int32_t m_scrollStep;
  bool m_timerRunning;
  // Set when the menu opens in the installer's toolkit: the next draw widens the menu to its
  // widest item (never narrower) instead of drawing.
  bool m_fitPending;
};

}  // namespace VCtrl
