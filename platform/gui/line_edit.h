// The single-line edit that text controls open over themselves for in-place entry. The
// editing itself (caret, selection, Home/End, clipboard, UTF-8, the length limit, the caret's
// blink) is LineEditText, shared by every implementation; LineEdit is the window around it.
// The X layer makes a child window that holds the keyboard focus while it is open and gives
// it back to the window that had it when it closes; tests install a factory of their own and
// drive a fake through the same interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::gui {

class ClipboardService;

// Text, caret and selection of a single-line edit, in UTF-8. Positions are byte offsets on
// character boundaries; the selection runs between the anchor and the caret. Every text that
// comes in is cut at its first line end, has invalid bytes replaced by U+FFFD and is cut to
// the limit, counted in characters.
class LineEditText {
 public:
  static constexpr int64_t kBlinkMs = 500;
  // The largest limit (what an edit without a limit set takes).
  static constexpr size_t kMaxLimit = 32767;

  explicit LineEditText(size_t limit = kMaxLimit);
  ~LineEditText();
  LineEditText(const LineEditText&) = delete;
  LineEditText& operator=(const LineEditText&) = delete;

  // Replaces the text (cut to the limit); the caret goes to the end, nothing selected.
  void SetText(std::string_view text);
  // Cuts the text held to the new limit (0 or above kMaxLimit: kMaxLimit).
  void SetLimit(size_t characters);
  const std::string& Text() const { return m_text; }
  size_t Limit() const { return m_limit; }
  size_t Caret() const { return m_caret; }
  size_t Anchor() const { return m_anchor; }
  bool HasSelection() const { return m_caret != m_anchor; }
  size_t SelectionStart() const { return m_caret < m_anchor ? m_caret : m_anchor; }
  size_t SelectionEnd() const { return m_caret < m_anchor ? m_anchor : m_caret; }
  std::string SelectedText() const;
  size_t CharacterCount() const { return m_characters; }
  void SelectAll();
  // Puts the caret at a byte offset (moved back to a character boundary); with `extend` the
  // anchor stays, else the selection goes.
  void SetCaret(size_t offset, bool extend);

  // Replaces the selection with the text (cut at its first line end, and to the room the
  // limit leaves); answers whether anything changed.
  bool Insert(std::string_view text);
  // A typed character (control characters are ignored).
  bool InsertCharacter(uint32_t codePoint);
  // The editing keys (virtual key codes): Left, Right, Home, End (Shift extends the
  // selection), Back, Delete, Ctrl+A; the clipboard keys Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+Insert,
  // Shift+Delete and Shift+Insert go through the clipboard service. Answers whether the key
  // was one of them.
  bool HandleKey(int32_t key, uint32_t modifiers, ClipboardService* clipboard);
  // The selection onto the clipboard; Cut removes it. False without a selection or service.
  bool Copy(ClipboardService* clipboard);
  bool Cut(ClipboardService* clipboard);
  // Asks the clipboard for its text; it replaces the selection when it comes (see Insert).
  // A paste still open is forgotten. False without a service.
  bool Paste(ClipboardService* clipboard);
  bool IsPasting() const { return m_pasteId != 0; }

  // The caret's blink: shown after every change, then toggled every kBlinkMs. Answers
  // whether its visibility changed at `nowMs`. Allocates nothing.
  bool Blink(int64_t nowMs);
  bool CaretVisible() const { return m_caretVisible; }
  // Incremented at every change of text, caret or selection (the window repaints on it).
  uint32_t Revision() const { return m_revision; }

 private:
  void Changed();
  size_t PreviousBoundary(size_t offset) const;
  size_t NextBoundary(size_t offset) const;
  void Erase(size_t from, size_t to);
  void CancelPaste();

  std::string m_text;
  size_t m_limit;
  size_t m_characters = 0;
  size_t m_caret = 0;
  size_t m_anchor = 0;
  uint32_t m_revision = 0;
  bool m_caretVisible = true;
  bool m_restartBlink = true;
  int64_t m_blinkAt = 0;
  ClipboardService* m_pasteService = nullptr;
  uint32_t m_pasteId = 0;
};

// Where and how an edit opens.
struct LineEditSpec {
  // In the parent window's coordinates.
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::string text;
  size_t limit = LineEditText::kMaxLimit;
  bool centred = false;
  // Presses in the program's other windows go to the owner (OnLineEditPressOutside) instead
  // of those windows; without it such a press takes the focus away (OnLineEditFocusLost).
  bool capturePresses = false;
  // No space between the border and the text.
  bool noMargins = false;
  // The font: face name and cell height in pixels.
  std::string face = "Arial";
  int32_t cellHeight = 14;
};

// What an open edit tells its owner. The owner may destroy the edit inside each call; the
// edit touches nothing of its own after calling.
class LineEditOwner {
 public:
  virtual ~LineEditOwner() = default;
  // Return, Tab and Escape: answers whether the owner took the key (else the edit ignores it).
  virtual bool OnLineEditKey(int32_t key) = 0;
  // With capturePresses: a press in one of the program's windows outside the edit.
  virtual void OnLineEditPressOutside() = 0;
  // The keyboard focus went elsewhere.
  virtual void OnLineEditFocusLost() = 0;
};

class LineEdit {
 public:
  // Destroys the window; the keyboard focus goes back where it was when the edit opened.
  virtual ~LineEdit() = default;
  virtual uintptr_t Handle() const = 0;
  // The text, cut at a character boundary to at most maxBytes bytes.
  virtual std::string Text(size_t maxBytes) const = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual void SelectAll() = 0;
  virtual void SetLimit(size_t characters) = 0;
};

using LineEditFactory = std::function<std::unique_ptr<LineEdit>(
    uintptr_t parent, const LineEditSpec& spec, LineEditOwner* owner)>;

// An edit in the parent window (an X window id) through the installed factory, else the X
// layer's; null when it cannot be made (no display, no such parent).
std::unique_ptr<LineEdit> CreateLineEdit(uintptr_t parent, const LineEditSpec& spec,
                                         LineEditOwner* owner);
// Installs a factory (an empty one restores the X layer's); answers the one it replaces.
LineEditFactory SetLineEditFactory(LineEditFactory factory);
// The X layer's edit.
std::unique_ptr<LineEdit> CreateX11LineEdit(uintptr_t parent, const LineEditSpec& spec,
                                            LineEditOwner* owner);

// The text cut at a character boundary to at most maxBytes bytes.
std::string CutUtf8(std::string_view text, size_t maxBytes);

}  // namespace platform::gui
