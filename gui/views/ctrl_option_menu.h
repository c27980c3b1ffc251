// CtrlOptionMenu: the command pop-up menu of the editor (presets by bank, modulation
// sources). Rows come from slash-separated paths and nest into sub-menus that open to the
// side as the pointer moves over them; rows that do not fit the window's height continue in
// further columns. A chosen row sends its own command to the command listener stored in it;
// the menu reports nothing to a control listener. Each row is a CtrlOptionMenuItem.
#pragma once

#include <cstdint>

#include "foundation/containers/notification.h"
#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "gui/toolkit/ctrl.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {

class CtrlOptionMenu;

class CtrlOptionMenuItem : public VFoundation::VObject {
  VDECLARE_CLASS(CtrlOptionMenuItem)
  // Retains the image and the sub-menu.
  explicit CtrlOptionMenuItem(VFoundation::VImage* image = nullptr, const char* text = "",
                              const VFoundation::CmdEvent& command = VFoundation::CmdEvent(),
                              bool enabled = true, CtrlOptionMenu* subMenu = nullptr);
  CtrlOptionMenuItem(const CtrlOptionMenuItem&) = delete;
  CtrlOptionMenuItem& operator=(const CtrlOptionMenuItem&) = delete;
  ~CtrlOptionMenuItem() override;

  bool IsEnabled() const { return m_enabled; }
  VFoundation::CmdEvent& GetCommand() { return m_command; }
  VFoundation::VImage* GetImage() const { return m_image; }
  const VFoundation::VString& GetText() const { return m_text; }
  CtrlOptionMenu* GetSubMenu() const { return m_subMenu; }

 private:
  bool m_enabled;
  VFoundation::CmdEvent m_command;
  VFoundation::VObjectRef<VFoundation::VImage> m_image;
  VFoundation::VString m_text;
  CtrlOptionMenu* m_subMenu;
};

class CtrlOptionMenu : public Ctrl {
  VDECLARE_CLASS(CtrlOptionMenu)
  using Ctrl::Create;
  using Ctrl::SerializeAsXML;
  // A path nests at most this deep; the rest of a deeper path stays in one row's text.
  static constexpr int32_t kMaxDepth = 16;

  explicit CtrlOptionMenu(CtrlStyle* style = nullptr);
  ~CtrlOptionMenu() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  // Escape closes the menu and the menus it opened from, choosing nothing.
  bool OnKeyDown(int32_t keyCode, uint32_t modifiers) override;
  bool TakesEmbeddedKeys() const override { return true; }
  void Draw(IGraphicsContext* context) override;

  // Adds a row for the path (split at "/" into nested sub-menus while paths are enabled).
  void AddItem(VFoundation::VImage* image, const char* text, const VFoundation::CmdEvent& command,
               bool enabled);
  void AddSubMenuItem(const char* text, CtrlOptionMenu* subMenu, bool enabled);
  // The sub-menu of the first sub-menu row of that text, ignoring case; none otherwise.
  CtrlOptionMenu* FindSubMenu(const char* text) const;
  CtrlOptionMenuItem* GetItemAt(int32_t index) const { return m_items->At(index); }
  int32_t GetItemCount() const { return m_items->Count(); }
  // Opens at the point (relative to the parent) on the parent's root control.
  void ShowAt(const SPoint& point, int32_t columnWidth, Ctrl* parent, int16_t zOrder,
              int32_t direction);
  void CloseSubMenu();
  void CloseChain();
  // The nearest option menu up the chain whose rectangle holds the root point and whose
  // child's (the one asked) does not.
  CtrlOptionMenu* FindMenuAt(const SPoint& rootPoint);

  void SetPathsEnabled(bool enabled) { m_pathsEnabled = enabled; }
  int32_t GetHighlightedRow() const { return m_highlighted; }
  int32_t GetDirection() const { return m_direction; }
  int32_t GetColumns() const { return m_columns; }
  int32_t GetRowHeight() const { return m_rowHeight; }
  CtrlOptionMenu* GetOpenSubMenu() const { return m_openSubMenu; }
  const SPoint& GetOpeningPoint() const { return m_opening; }

 private:
  // The row under the point, or -1.
  int32_t RowAt(const SPoint& point) const;
  // The width the widest row needs in the menu's font (0 when no font can measure).
  int32_t WidestRow() const;
  // Releases the capture, closes the whole chain and redraws the parent.
  void Dismiss();
  void AddRow(VFoundation::VImage* image, const char* text, const VFoundation::CmdEvent& command,
              bool enabled);
  bool Press(const SPoint& point, uint32_t modifiers, bool right);
  bool ReleaseAt(const SPoint& point);

  Ctrl* m_parentMenu;
  VFoundation::VObjectArrayTmpl<CtrlOptionMenuItem>* m_items;
  SPoint m_opening;
  SRect m_shown;
  int32_t m_highlighted;
  int32_t m_rowHeight;
  int32_t m_largestImageWidth;
  int32_t m_largestImageHeight;
  int32_t m_direction;
  int32_t m_columnWidth;
  int32_t m_columns;
  CtrlOptionMenu* m_openSubMenu;
  bool m_pathsEnabled;
};

}  // namespace VCtrl
