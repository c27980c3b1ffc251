/*
 * Edits one line of UTF-8 held as bytes: caret and anchor are byte offsets, while the limit counts
 * characters. Incoming text passes through FirstLine and PrefixBytes, and m_characters is kept in
 * step with each edit, so the room left is known without recounting the whole text. Erase changes
 * the text silently; its callers finish with Changed, which raises the revision and restarts the
 * blink. HandleKey maps keys onto the same caret, erase and clipboard methods, and a paste comes
 * back later through a callback into Insert.
 */
#include "platform/gui/line_edit.h"

#include <algorithm>
#include <utility>

#include "platform/gui/clipboard.h"
#include "platform/gui/text.h"
#include "platform/gui/window_port.h"

namespace platform::gui {

namespace {

// UTF-8 bytes after the first of a character have the form 10xxxxxx: in C3 A9 (é) only A9 matches,
// so counting the other bytes counts characters.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

size_t CountCharacters(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuation(c); }));
}

// The byte length of the first `characters` characters of a valid UTF-8 text.
size_t PrefixBytes(std::string_view text, size_t characters) {
  // Stops at the lead byte of the first character too many, so the last one kept retains its
  // continuation bytes: for "éa" and 1 the loop passes C3 and A9 and breaks at 'a', giving 2.
  size_t i = 0;
  for (size_t counted = 0; i < text.size(); ++i) {
    if (!IsContinuation(text[i]) && counted++ == characters) break;
  }
  return i;
}

// The part before the first line end (or NUL), with invalid bytes replaced.
std::string FirstLine(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set of searched characters. Without a match end is
  // npos and substr takes the whole text.
  const size_t end = text.find_first_of(std::string_view("\r\n\0", 3));
  const std::string line(text.substr(0, end));
  return SanitizeText(line.c_str());
}

LineEditFactory& Factory() {
  static LineEditFactory factory;
  return factory;
}

}  // namespace

std::string CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // text[end] is the first byte dropped; while it is a continuation byte the cut would split a
  // character. "aé" (61 C3 A9) cut to 2 bytes steps back to 1 and gives "a".
  size_t end = maxBytes;
  while (end > 0 && IsContinuation(text[end])) --end;
  return std::string(text.substr(0, end));
}

LineEditText::LineEditText(size_t limit) { SetLimit(limit); }

// An open request holds a callback that points at this object, so it is withdrawn before the
// object goes.
LineEditText::~LineEditText() { CancelPaste(); }

void LineEditText::Changed() {
  ++m_revision;
  m_restartBlink = true;
}

void LineEditText::SetText(std::string_view text) {
  std::string line = FirstLine(text);
  line.resize(PrefixBytes(line, m_limit));
  m_text = std::move(line);
  m_characters = CountCharacters(m_text);
  m_caret = m_anchor = m_text.size();
  Changed();
}

void LineEditText::SetLimit(size_t characters) {
  m_limit = characters == 0 || characters > kMaxLimit ? kMaxLimit : characters;
  if (m_characters > m_limit) {
    m_text.resize(PrefixBytes(m_text, m_limit));
    m_characters = m_limit;
    // The shortened text ends on a character boundary, so offsets clamped to its size stay on one
    // too.
    m_caret = std::min(m_caret, m_text.size());
    m_anchor = std::min(m_anchor, m_text.size());
    Changed();
  }
}

std::string LineEditText::SelectedText() const {
  return m_text.substr(SelectionStart(), SelectionEnd() - SelectionStart());
}

void LineEditText::SelectAll() {
  m_anchor = 0;
  m_caret = m_text.size();
  Changed();
}

void LineEditText::SetCaret(size_t offset, bool extend) {
  offset = std::min(offset, m_text.size());
  while (offset > 0 && offset < m_text.size() && IsContinuation(m_text[offset])) --offset;
  m_caret = offset;
  if (!extend) m_anchor = offset;
  Changed();
}

size_t LineEditText::PreviousBoundary(size_t offset) const {
  if (offset == 0) return 0;
  --offset;
  while (offset > 0 && IsContinuation(m_text[offset])) --offset;
  return offset;
}

size_t LineEditText::NextBoundary(size_t offset) const {
  if (offset >= m_text.size()) return m_text.size();
  ++offset;
  while (offset < m_text.size() && IsContinuation(m_text[offset])) ++offset;
  return offset;
}

// Leaves the revision alone, so callers must call Changed. The characters are counted before the
// bytes go, and both offsets collapse to `from` because the old ones may lie past the new end.
void LineEditText::Erase(size_t from, size_t to) {
  m_characters -= CountCharacters(std::string_view(m_text).substr(from, to - from));
  m_text.erase(from, to - from);
  m_caret = m_anchor = from;
}

bool LineEditText::Insert(std::string_view text) {
  std::string line = FirstLine(text);
  const size_t start = SelectionStart();
  const size_t end = SelectionEnd();
  const size_t selected = CountCharacters(std::string_view(m_text).substr(start, end - start));
  // The selection is about to go, so its characters count as room: with a limit of 5 and "ell"
  // selected in "hello", room is 5 - (5 - 3) = 3. Empty input still deletes a selection.
  const size_t room = m_limit - (m_characters - selected);
  line.resize(PrefixBytes(line, room));
  if (line.empty() && start == end) return false;
  Erase(start, end);
  m_text.insert(start, line);
  m_characters += CountCharacters(line);
  m_caret = m_anchor = start + line.size();
  Changed();
  return true;
}

bool LineEditText::InsertCharacter(uint32_t codePoint) {
  if (codePoint < 32 || codePoint == 127 || codePoint > 0x10ffff) return false;
  char bytes[4];
  size_t length = 0;
  if (codePoint < 0x80) {
    bytes[length++] = static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    bytes[length++] = static_cast<char>(0xc0 | (codePoint >> 6));
    bytes[length++] = static_cast<char>(0x80 | (codePoint & 0x3f));
  } else if (codePoint < 0x10000) {
    // Six bits go into each continuation byte, the rest into the lead byte: U+20AC becomes E2 82
    // AC.
    bytes[length++] = static_cast<char>(0xe0 | (codePoint >> 12));
    bytes[length++] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
    bytes[length++] = static_cast<char>(0x80 | (codePoint & 0x3f));
  } else {
    bytes[length++] = static_cast<char>(0xf0 | (codePoint >> 18));
    bytes[length++] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f));
    bytes[length++] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
    bytes[length++] = static_cast<char>(0x80 | (codePoint & 0x3f));
  }
  return Insert(std::string_view(bytes, length));
}

bool LineEditText::HandleKey(int32_t key, uint32_t modifiers, ClipboardService* clipboard) {
  const bool shift = (modifiers & kModShift) != 0;
  const bool ctrl = (modifiers & kModCtrl) != 0;
  switch (key) {
    case kKeyLeft:
      // Without Shift, an arrow key only collapses the selection to its edge on that side; the
      // caret moves no further.
      if (HasSelection() && !shift) {
        SetCaret(SelectionStart(), false);
      } else {
        SetCaret(PreviousBoundary(m_caret), shift);
      }
      return true;
    case kKeyRight:
      if (HasSelection() && !shift) {
        SetCaret(SelectionEnd(), false);
      } else {
        SetCaret(NextBoundary(m_caret), shift);
      }
      return true;
    case kKeyHome:
      SetCaret(0, shift);
      return true;
    case kKeyEnd:
      SetCaret(m_text.size(), shift);
      return true;
    case kKeyBack:
      if (HasSelection()) {
        Erase(SelectionStart(), SelectionEnd());
      } else if (m_caret > 0) {
        Erase(PreviousBoundary(m_caret), m_caret);
      }
      // Reached even when nothing was erased, so Backspace at the start of the text still shows
      // the caret again.
      Changed();
      return true;
    case kKeyDelete:
      if (shift) {
        Cut(clipboard);
      } else if (HasSelection()) {
        Erase(SelectionStart(), SelectionEnd());
      } else if (m_caret < m_text.size()) {
        Erase(m_caret, NextBoundary(m_caret));
      }
      Changed();
      return true;
    case kKeyInsert:
      if (ctrl) Copy(clipboard);
      if (shift) Paste(clipboard);
      return true;
    case 'A':
      // Without Ctrl the letter keys are answered false, which leaves them to the caller.
      if (!ctrl) return false;
      SelectAll();
      return true;
    case 'C':
      if (!ctrl) return false;
      Copy(clipboard);
      return true;
    case 'X':
      if (!ctrl) return false;
      Cut(clipboard);
      return true;
    case 'V':
      if (!ctrl) return false;
      Paste(clipboard);
      return true;
    default:
      return false;
  }
}

bool LineEditText::Copy(ClipboardService* clipboard) {
  if (clipboard == nullptr || !HasSelection()) return false;
  return clipboard->SetText(SelectedText());
}

bool LineEditText::Cut(ClipboardService* clipboard) {
  if (!Copy(clipboard)) return false;
  Erase(SelectionStart(), SelectionEnd());
  Changed();
  return true;
}

bool LineEditText::Paste(ClipboardService* clipboard) {
  CancelPaste();
  if (clipboard == nullptr) return false;
  m_pasteService = clipboard;
  m_pasteId = clipboard->RequestText([this](PasteStatus status, const std::string& text) {
    // The request is marked finished before the text goes in. Insert replaces whatever is selected
    // when the answer arrives, not what was selected when Paste was called.
    m_pasteId = 0;
    m_pasteService = nullptr;
    if (status == PasteStatus::kText) Insert(text);
  });
  return true;
}

void LineEditText::CancelPaste() {
  // The service may have been replaced meanwhile (its window layer closed): only the one that
  // took the request can forget it.
  if (m_pasteId != 0 && m_pasteService == CurrentClipboardService()) {
    m_pasteService->CancelRequest(m_pasteId);
  }
  m_pasteId = 0;
  m_pasteService = nullptr;
}

bool LineEditText::Blink(int64_t nowMs) {
  // A change shows the caret for a full interval from the first Blink after it: seen at 1000, it
  // toggles at 1500. Later toggles are timed from the actual call, so a late one does not cause a
  // burst.
  if (m_restartBlink) {
    m_restartBlink = false;
    m_blinkAt = nowMs + kBlinkMs;
    const bool changed = !m_caretVisible;
    m_caretVisible = true;
    return changed;
  }
  if (nowMs < m_blinkAt) return false;
  m_caretVisible = !m_caretVisible;
  m_blinkAt = nowMs + kBlinkMs;
  return true;
}

std::unique_ptr<LineEdit> CreateLineEdit(uintptr_t parent, const LineEditSpec& spec,
                                         LineEditOwner* owner) {
  // An installed factory has the last word: if it answers null, the X layer is not tried.
  if (Factory()) return Factory()(parent, spec, owner);
  return CreateX11LineEdit(parent, spec, owner);
}

LineEditFactory SetLineEditFactory(LineEditFactory factory) {
  return std::exchange(Factory(), std::move(factory));
}

}  // namespace platform::gui
