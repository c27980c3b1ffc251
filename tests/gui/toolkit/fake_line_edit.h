// Test support: a line edit without a window. Installing FakeLineEditFactory makes every
// control that opens an edit get a FakeLineEdit; the test reaches the open one through
// FakeLineEdit::Open() and plays the user on it: typing, keys, a press outside, focus loss.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/clipboard.h"
#include "platform/gui/line_edit.h"

namespace toolkittest {

class FakeLineEdit : public platform::gui::LineEdit {
 public:
  FakeLineEdit(uintptr_t parent, const platform::gui::LineEditSpec& spec,
               platform::gui::LineEditOwner* owner);
  ~FakeLineEdit() override;

  // --- platform::gui::LineEdit ---
  uintptr_t Handle() const override { return 1; }
  std::string Text(size_t maxBytes) const override;
  void SetText(const std::string& text) override { m_text.SetText(text); }
  void SelectAll() override { m_text.SelectAll(); }
  void SetLimit(size_t characters) override { m_text.SetLimit(characters); }

  // --- the user ---
  // Types the text over the selection, as characters.
  void Type(const std::string& text);
  // A key: Return, Tab and Escape go to the owner first; the edit may be gone afterwards.
  void Key(int32_t key, uint32_t modifiers = 0);
  void PressOutside() { m_owner->OnLineEditPressOutside(); }
  void LoseFocus() { m_owner->OnLineEditFocusLost(); }

  platform::gui::LineEditText& Model() { return m_text; }
  const platform::gui::LineEditSpec& Spec() const { return m_spec; }
  uintptr_t Parent() const { return m_parent; }

  // The edit open now, or null.
  static FakeLineEdit* Open();
  // How many edits were made since the factory was installed.
  static int32_t Made();

 private:
  uintptr_t m_parent;
  platform::gui::LineEditSpec m_spec;
  platform::gui::LineEditOwner* m_owner;
  platform::gui::LineEditText m_text;
};

// Installs the fake for the life of the object (the previous factory comes back).
class FakeLineEditFactory {
 public:
  FakeLineEditFactory();
  ~FakeLineEditFactory();
  FakeLineEditFactory(const FakeLineEditFactory&) = delete;
  FakeLineEditFactory& operator=(const FakeLineEditFactory&) = delete;
  // Later edits fail to open (the factory answers null).
  void SetFailing(bool failing) { m_failing = failing; }

 private:
  platform::gui::LineEditFactory m_previous;
  bool m_failing = false;
};

// A clipboard in memory whose pastes answer when the test says so.
class FakeClipboard : public platform::gui::ClipboardService {
 public:
  FakeClipboard();
  ~FakeClipboard() override;
  bool SetText(const std::string& text) override;
  bool OwnsText() const override { return true; }
  uint32_t RequestText(PasteHandler handler, int32_t timeoutMs) override;
  void CancelRequest(uint32_t id) override;
  // Answers the open requests with the text held.
  void Deliver();

  std::string m_text;
  int32_t m_pending = 0;

 private:
  PasteHandler m_handler;
  uint32_t m_id = 0;
  platform::gui::ClipboardService* m_previous;
};

}  // namespace toolkittest
