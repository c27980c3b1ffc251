// CtrlTextBox: one line of text in a box that, when its style allows, the user edits in
// place. Editing opens the platform's line edit over the box, owned by the one shared
// CtrlPopupEditBox of the process, and takes its text back when the user confirms: Enter or
// Tab confirm (value changed, then edit ended), Escape cancels, a press outside the edit
// confirms only with optSendValueWhenFocusLost. CtrlTextBoxStyle holds the look. The text box
// is the base of the value box and the combo boxes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"
#include "platform/gui/line_edit.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {

class CtrlTextBoxStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlTextBoxStyle)
  static constexpr uint32_t kOptCentredText = 8;
  static constexpr uint32_t kOptEditable = 16;
  static constexpr uint32_t kOptNoBackground = 32;
  static constexpr uint32_t kOptGreyOutDisabled = 64;
  static constexpr uint32_t kOptDragable = 128;
  static constexpr uint32_t kOptSingleClickEdit = 256;
  static constexpr uint32_t kOptNoDragSendValue = 512;
  static constexpr uint32_t kOptSendValueWhenFocusLost = 1024;
  static constexpr uint32_t kOptSmartTile = 2048;
  static constexpr int32_t kFrameBorder = 5;

  // Retains the image, the font and the cursor.
  explicit CtrlTextBoxStyle(
      const VFoundation::VColour& text = VFoundation::VColour(0, 0, 0, 255),
      const VFoundation::VColour& selectedText = VFoundation::VColour(0, 0, 0, 255),
      const VFoundation::VColour& background = VFoundation::VColour(255, 255, 255, 255),
      const VFoundation::VColour& border = VFoundation::VColour(0, 0, 0, 255),
      VFoundation::VImage* backgroundImage = nullptr, VApplication::VFont* font = nullptr,
      VApplication::VMouseCursor* cursor = nullptr, uint32_t options = 0,
      VFoundation::VClass* cls = nullptr);
  ~CtrlTextBoxStyle() override;

  VFoundation::VImage* GetBackgroundImage() const { return m_backgroundImage; }
  void SetBackgroundImage(VFoundation::VImage* image);
  VApplication::VMouseCursor* GetCursor() const { return m_cursor; }

  VFoundation::VColour m_text;
  VFoundation::VColour m_selectedText;
  VFoundation::VColour m_background;
  VFoundation::VColour m_border;

 private:
  static void InitializeClass();
  static void FinalizeClass();
  static std::span<StyleField> Fields();

  VFoundation::VObjectRef<VFoundation::VImage> m_backgroundImage;
  VApplication::VMouseCursor* m_cursor;
};

class CtrlPopupEditBox;

class CtrlTextBox : public Ctrl {
  VDECLARE_CLASS(CtrlTextBox)
  using Ctrl::Create;
  // The most characters the edit takes.
  static constexpr size_t kEditLimit = 260;
  // An edit is at least this high.
  static constexpr int32_t kMinEditHeight = 14;

  explicit CtrlTextBox(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlTextBox() override;

  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  // Takes the release and does nothing with it.
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const SPoint& point, uint32_t modifiers) override;
  // A dropped string becomes the text (value changed); anything else is a file drop.
  bool OnDropFiles(const SPoint& point, uint32_t modifiers, VFoundation::VObject* data,
                   int32_t unused) override;
  void Draw(IGraphicsContext* context) override;
  // An open edit ends first.
  bool SetParent(Ctrl* parent) override;
  // Sets the text rectangle from the style (it is not recomputed on a later resize).
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  // Disabling ends an open edit.
  void SetEnabled(bool enabled) override;
  const VFoundation::VString& GetText() const override { return m_text; }
  // Assigns and invalidates when the text differs; false only when it is not accepted.
  bool SetText(const char* text) override;
  int32_t GetValueInt() override { return m_text.IntValue(); }
  const char* GetValueString() override { return m_text.CString(); }
  void SetValueString(const char* text) override { SetText(text); }

  virtual void DrawBackground(IGraphicsContext* context);
  virtual bool AcceptsText(const char* text);
  // SetText without a repaint; marks the box selected.
  virtual bool SetTextSelected(const char* text);
  virtual void SetSelected(bool selected) { m_selected = selected; }
  virtual bool IsSelected() { return m_selected; }
  virtual void ClearSelection();
  virtual void SetTextFromInt(int32_t value);
  // Opens the edit over the box (without a root it only marks the box editing); true.
  virtual bool StartEdit();

  // Closes the box's edit, if it has one, without reporting; the box is no longer editing.
  void EndEdit();
  bool IsEditing() const { return m_editing; }
  const SRect& GetTextRect() const { return m_textRect; }

  // The class finaliser: the shared edit box goes (safe to run twice).
  static void FinalizeClass();

 protected:
  // The style when it is a text box style, else null.
  CtrlTextBoxStyle* TextStyle() const;
  bool HasStyleOption(uint32_t option) const;

  bool m_selected;
  bool m_editing;
  SRect m_textRect;

  friend class CtrlPopupEditBox;
};

// The one in-place edit of the process: it owns the platform edit opened over a text box and
// answers its keys, presses and focus loss for that box.
class CtrlPopupEditBox : public platform::gui::LineEditOwner {
 public:
  CtrlPopupEditBox();
  ~CtrlPopupEditBox() override;
  CtrlPopupEditBox(const CtrlPopupEditBox&) = delete;
  CtrlPopupEditBox& operator=(const CtrlPopupEditBox&) = delete;

  // Opens the edit at the rectangle (the parent window's coordinates) with the owner's text,
  // all selected; a window still open is closed first. Answers whether one was made.
  bool Create(const SRect& rect, uintptr_t parentWindow, CtrlTextBox* owner);
  // Closes the window; with `focusLoss` the focus-loss rule runs first, as when a focused
  // window goes.
  void DestroyWindow(bool focusLoss);

  // --- platform::gui::LineEditOwner ---
  bool OnLineEditKey(int32_t key) override;
  void OnLineEditPressOutside() override;
  void OnLineEditFocusLost() override;

  platform::gui::LineEdit* GetWindow() const { return m_window.get(); }
  CtrlTextBox* GetOwner() const { return m_owner; }
  const SRect& GetRect() const { return m_rect; }
  bool GetSendValueWhenFocusLost() const { return m_sendValueWhenFocusLost; }
  void SetSendValueWhenFocusLost(bool send) { m_sendValueWhenFocusLost = send; }

  // --- the process's editing state ---
  static CtrlPopupEditBox* Shared() { return s_shared; }
  static CtrlPopupEditBox* AcquireShared();
  // Deletes the shared box (later, when it is inside one of its own handlers).
  static void ReleaseShared();
  static bool IsEntryPending() { return s_entryPending; }
  static void SetEntryPending(bool pending) { s_entryPending = pending; }
  static uintptr_t GetSavedFocusWindow() { return s_savedFocusWindow; }
  static void SetSavedFocusWindow(uintptr_t window) { s_savedFocusWindow = window; }

 private:
  // The owner's text from the edit, then a value-changed report.
  void TakeText();
  // Reports to the owner's listener (modifiers 0, point (0, 0)).
  void Report(int32_t type);
  void GiveFocusWindowBack();
  // Runs a handler's body with the owner held; the box may be gone afterwards.
  template <class Body>
  void Handle(Body body);
  // Deletes the shared box if it was released inside a handler.
  static void FinishHandler();

  SRect m_rect;
  std::unique_ptr<platform::gui::LineEdit> m_window;
  CtrlTextBox* m_owner;
  bool m_sendValueWhenFocusLost;
  bool m_destroying;

  static CtrlPopupEditBox* s_shared;
  static bool s_entryPending;
  static uintptr_t s_savedFocusWindow;
  static int32_t s_handlerDepth;
  static bool s_releaseLater;
};

}  // namespace VCtrl
