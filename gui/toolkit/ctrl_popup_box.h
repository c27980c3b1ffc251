// CtrlPopupBox: asks for one line of text in a line edit it opens at a given rectangle over
// its owner's window (a new name for an item, say). It draws nothing; it keeps the text,
// shows it when the edit opens and takes it back when the user confirms with Enter, which it
// reports to its listener. Leaving the edit in any other way (a click elsewhere, another
// window) drops what was typed. It is made in code, never by name.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/string.h"
#include "gui/toolkit/ctrl.h"
#include "platform/gui/line_edit.h"

namespace VApplication {
class VFont;
}

namespace VCtrl {

class CtrlPopupBox : public Ctrl, public platform::gui::LineEditOwner {
  VDECLARE_CLASS(CtrlPopupBox)
  using Ctrl::Create;
  // The limit an edit gets unless told otherwise, and the most bytes read back.
  static constexpr int32_t kDefaultTextLimit = 256;
  static constexpr size_t kMaxReadBytes = 1023;

  // The box's root is the owner's; the listener hears confirmed entries.
  CtrlPopupBox(int32_t id = -1, Ctrl* owner = nullptr, ICtrlListener* listener = nullptr);
  ~CtrlPopupBox() override;

  ICtrlRoot* GetRoot() override;
  const VFoundation::VString& GetText() const override { return m_popupText; }

  // Copies the text (the next opening shows it); answers the text held.
  virtual const VFoundation::VString& SetText(const VFoundation::VString& text);
  // The same for a plain text (null empties it).
  bool SetText(const char* text) override;
  // Opens the edit at the rectangle of the root's window; an open edit closes first, silently.
  virtual void Open(const SRect& rect);
  // Closes the edit: with takeText its text (an empty one as " ") becomes the box's text and,
  // with notify, the listener hears a value change; otherwise the text stays.
  virtual void Close(bool takeText, bool notify);
  // Applies at the next opening.
  virtual void SetTextLimit(bool limitText, int32_t limit);
  // Retains the new font, then releases the old one.
  virtual void SetFont(VApplication::VFont* font);
  // A new default font (the arguments are not used by the reset).
  virtual void ResetFont(int32_t a, int32_t b);
  virtual bool IsOpen() { return m_window != nullptr; }
  virtual void Confirm() { Close(true, true); }

  // --- platform::gui::LineEditOwner ---
  // Enter confirms; every other key is the edit's.
  bool OnLineEditKey(int32_t key) override;
  void OnLineEditPressOutside() override;
  void OnLineEditFocusLost() override;

  platform::gui::LineEdit* GetWindow() const { return m_window.get(); }
  VApplication::VFont* GetFont() const { return m_font; }
  bool GetLimitText() const { return m_limitText; }
  int32_t GetTextLimit() const { return m_textLimit; }

 private:
  void DestroyWindow();

  std::unique_ptr<platform::gui::LineEdit> m_window;
  SRect m_openRect;  // where the edit is open, in the root's window
  VFoundation::VString m_popupText;
  bool m_limitText;
  int32_t m_textLimit;
  VApplication::VFont* m_font;
  Ctrl* m_owner;
  ICtrlListener* m_popupListener;
};

}  // namespace VCtrl
