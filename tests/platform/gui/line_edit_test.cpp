/*
 * Drives the text model of the line edit by key codes, typed characters and made-up clock times,
 * with no window or X server. A test sets a text, sends it keys or edits, then compares the text
 * and the byte offsets of caret and anchor. Keys take the clipboard as an argument; an in-memory
 * one holds each paste request until the test delivers the answer, so edits can happen in between.
 * Blinking is driven by the time passed in, so no test has to wait.
 */
#include "platform/gui/line_edit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dsp/harness/allocation_counter.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/window_port.h"

namespace {

using platform::gui::LineEditText;
using platform::gui::PasteStatus;

constexpr int32_t kHome = 36;
constexpr int32_t kEnd = 35;
constexpr uint32_t kShift = platform::gui::kModShift;
constexpr uint32_t kCtrl = platform::gui::kModCtrl;

// A clipboard in memory whose pastes answer when the test says so.
class MemoryClipboard : public platform::gui::ClipboardService {
 public:
  bool SetText(const std::string& text) override {
    m_text = text;
    return true;
  }
  bool OwnsText() const override { return true; }
  // Ids start at 1 because the counter is raised before it is returned. There is room for one
  // request: a second one replaces the first handler.
  uint32_t RequestText(PasteHandler handler, int32_t) override {
    m_handler = std::move(handler);
    return ++m_id;
  }
  void CancelRequest(uint32_t id) override {
    // Only the newest id cancels; an older one must not drop the handler of the request that took
    // its place.
    if (id == m_id) m_handler = nullptr;
  }
  void Deliver(const std::string& text) {
    // The handler leaves the member before it is called, so a new request made inside the call is
    // not wiped afterwards. The member is cleared by hand because a move need not leave its source
    // empty.
    PasteHandler handler = std::move(m_handler);
    m_handler = nullptr;
    if (handler) handler(PasteStatus::kText, text);
  }
  bool Waiting() const { return static_cast<bool>(m_handler); }

  std::string m_text;

 private:
  PasteHandler m_handler;
  uint32_t m_id = 0;
};

TEST(LineEditTextTest, KeysMoveTheCaretAndExtendTheSelection) {
  struct Step {
    int32_t key;
    uint32_t modifiers;
    size_t caret;
    size_t anchor;
  } const steps[] = {
      {kHome, 0, 0, 0},
      {platform::gui::kKeyRight, kShift, 1, 0},
      {platform::gui::kKeyRight, kShift, 3, 0},  // "é" is two bytes: one step
      {kEnd, kShift, 5, 0},
      {platform::gui::kKeyLeft, 0, 0, 0},  // a selection collapses to its start
      {kEnd, 0, 5, 5},
      {platform::gui::kKeyLeft, 0, 4, 4},
      {'A', kCtrl, 5, 0},
  };
  LineEditText text;
  // Five bytes, with characters starting at 0, 1, 3 and 4; offset 2 lies inside the two-byte
  // letter and must not be a caret position.
  text.SetText("a\xc3\xa9xy");
  // The steps share one edit, so each row starts from the caret and anchor the row before left;
  // their order matters.
  for (const Step& step : steps) {
    EXPECT_TRUE(text.HandleKey(step.key, step.modifiers, nullptr)) << step.key;
    EXPECT_EQ(text.Caret(), step.caret) << step.key;
    EXPECT_EQ(text.Anchor(), step.anchor) << step.key;
  }
  EXPECT_FALSE(text.HandleKey('A', 0, nullptr));  // a plain letter is typed, not a command
}

TEST(LineEditTextTest, DeletingRemovesWholeCharacters) {
  LineEditText text;
  text.SetText(
      "a\xe2\x82\xac"
      "b");  // a, euro sign, b
  // SetText leaves the caret at the end, byte 5. Left moves it to 4, behind the euro sign, and
  // Back then removes that sign's three bytes at once.
  text.HandleKey(platform::gui::kKeyLeft, 0, nullptr);
  text.HandleKey(platform::gui::kKeyBack, 0, nullptr);
  EXPECT_EQ(text.Text(), "ab");
  EXPECT_EQ(text.CharacterCount(), 2u);
  text.HandleKey(kHome, 0, nullptr);
  text.HandleKey(platform::gui::kKeyDelete, 0, nullptr);
  EXPECT_EQ(text.Text(), "b");
  // The caret is still at 0 after Delete, so the four-byte character lands before the b.
  text.InsertCharacter(0x1f600);
  EXPECT_EQ(text.Text(),
            "\xf0\x9f\x98\x80"
            "b");
  EXPECT_FALSE(text.InsertCharacter(8));  // control characters are not typed
}

TEST(LineEditTextTest, TextsAreCutToTheLimitAtTheirFirstLineEnd) {
  struct Case {
    size_t limit;
    std::string typed;
    std::string kept;
  } const cases[] = {
      {5, "abcdefgh", "abcde"},
      {5, "ab\r\ncd", "ab"},
      {5, "ab\ncd", "ab"},
      {3, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9"},
      {10,
       "a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},  // an invalid byte becomes U+FFFD
      {10, std::string("a\0b", 3), "a"},
  };
  // The limit counts characters, not bytes: at limit 3, three two-byte letters stay, six bytes in
  // all. Typing into an empty edit and setting the text must cut alike.
  for (const Case& c : cases) {
    LineEditText text(c.limit);
    text.Insert(c.typed);
    EXPECT_EQ(text.Text(), c.kept) << c.typed;
    LineEditText set(c.limit);
    set.SetText(c.typed);
    EXPECT_EQ(set.Text(), c.kept) << c.typed;
  }
  // A full edit takes nothing more; replacing a selection makes room.
  LineEditText full(3);
  full.SetText("abc");
  EXPECT_FALSE(full.InsertCharacter('d'));
  full.SelectAll();
  // The selected text goes first, which frees three characters. Insert answers true although the w
  // no longer fits.
  EXPECT_TRUE(full.Insert("xyzw"));
  EXPECT_EQ(full.Text(), "xyz");
  // Lowering the limit cuts the text already there, not just later input.
  full.SetLimit(2);
  EXPECT_EQ(full.Text(), "xy");
}

TEST(LineEditTextTest, TheClipboardCopiesCutsAndPastesLater) {
  MemoryClipboard clipboard;
  LineEditText text(8);
  text.SetText("hello");
  text.HandleKey(kHome, 0, &clipboard);
  text.HandleKey(platform::gui::kKeyRight, kShift, &clipboard);
  text.HandleKey(platform::gui::kKeyRight, kShift, &clipboard);
  text.HandleKey('C', kCtrl, &clipboard);
  EXPECT_EQ(clipboard.m_text, "he");
  text.HandleKey('X', kCtrl, &clipboard);
  EXPECT_EQ(text.Text(), "llo");

  // The paste goes in when the answer comes, at the caret of that moment, cut at the first
  // line end and to the room left.
  text.HandleKey('V', kCtrl, &clipboard);
  // The request is only pending here; the text must not change before the answer.
  EXPECT_TRUE(text.IsPasting());
  EXPECT_EQ(text.Text(), "llo");
  // The cut left the caret at 0. End moves it to 3 while the paste is pending, so the digits must
  // follow "llo"; with limit 8 there is room for five of them.
  text.HandleKey(kEnd, 0, &clipboard);
  clipboard.Deliver("123456789\nsecond line");
  EXPECT_EQ(text.Text(), "llo12345");
  EXPECT_FALSE(text.IsPasting());

  // An edit that goes before the answer forgets its request.
  platform::gui::ClipboardService* previous = platform::gui::SetClipboardService(&clipboard);
  auto gone = std::make_unique<LineEditText>();
  gone->Paste(&clipboard);
  EXPECT_TRUE(clipboard.Waiting());
  gone.reset();
  EXPECT_FALSE(clipboard.Waiting());
  // The clipboard lives on this test's stack, so the earlier service has to be back before the
  // test returns.
  platform::gui::SetClipboardService(previous);
}

TEST(LineEditTextTest, TheCaretBlinksWithoutAllocating) {
  LineEditText text;
  text.SetText("abc");
  EXPECT_FALSE(text.Blink(0));  // shown after the change
  EXPECT_TRUE(text.CaretVisible());
  // Counted from here, after SetText, whose own allocations do not matter.
  const int64_t before = VDSP::harness::AllocationCount();
  int32_t toggles = 0;
  // Blink answers true only when the caret's visibility changes. The first call is at 0 and 20
  // changes fit into 10000 ms, one each 500 ms.
  for (int64_t now = 0; now <= 10000; now += 10) toggles += text.Blink(now) ? 1 : 0;
  EXPECT_EQ(VDSP::harness::AllocationCount(), before);
  EXPECT_EQ(toggles, 20);
  // A change shows the caret again at once.
  text.Blink(10250);
  // The even number of changes left the caret shown, and 10250 is too early for the next one; the
  // call at 10600 is past 10500 and hides it. Its answer is dropped, only the state counts.
  const bool hidden = !text.CaretVisible() || (text.Blink(10600), !text.CaretVisible());
  EXPECT_TRUE(hidden);
  text.InsertCharacter('d');
  // Only 1 ms after the last call, so the true answer comes from the edit bringing the caret back,
  // not from the blink interval.
  EXPECT_TRUE(text.Blink(10601));
  EXPECT_TRUE(text.CaretVisible());
}

TEST(LineEditTextTest, CutUtf8KeepsWholeCharacters) {
  // The limit here is in bytes: 2 would split the two-byte letter, so the whole letter is dropped.
  EXPECT_EQ(platform::gui::CutUtf8("a\xc3\xa9", 2), "a");
  EXPECT_EQ(platform::gui::CutUtf8("a\xc3\xa9", 3), "a\xc3\xa9");
  EXPECT_EQ(platform::gui::CutUtf8("abc", 0), "");
}

}  // namespace
