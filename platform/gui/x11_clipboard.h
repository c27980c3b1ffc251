// The clipboard on X11: the CLIPBOARD selection, held by a window of our own connection.
// Ours is offered as UTF8_STRING and STRING (Latin-1), with TARGETS and TIMESTAMP; another
// program's is read as UTF8_STRING, else STRING. Transfers are single properties: an INCR
// transfer is refused, and nothing beyond kMaxClipboardBytes is sent or read.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/clipboard.h"

namespace platform::gui {

class X11Clipboard : public ClipboardService {
 public:
  // The clipboard of the connection, whose screen has that root window.
  X11Clipboard(xcb_connection_t* conn, xcb_window_t root);
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // --- ClipboardService ---
  bool SetText(const std::string& text) override;
  bool OwnsText() const override { return m_owned; }
  uint32_t RequestText(PasteHandler handler, int32_t timeoutMs = 1000) override;
  void CancelRequest(uint32_t id) override;

  // --- the connection's side ---
  // Handles a selection event meant for the clipboard; false for any other event.
  bool HandleEvent(const xcb_generic_event_t* event);
  // The time of the user's latest input: the clipboard is taken at that time.
  void NoteTime(xcb_timestamp_t time) {
    if (time != XCB_CURRENT_TIME) m_lastTime = time;
  }
  // Calls the handlers whose answer came or whose time ran out (with no paste waiting, the
  // usual pump, nothing more than this look).
  void DeliverAnswers() {
    if (m_answered || !m_requests.empty()) DeliverDue();
  }
  bool HasPendingRequests() const { return !m_requests.empty(); }

 private:
  struct Request {
    uint32_t id;
    PasteHandler handler;
    int64_t deadline;
  };
  void DeliverDue();
  void Answer(const xcb_selection_request_event_t* request);
  bool Serve(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
  void Converted(const xcb_selection_notify_event_t* notify);
  void Convert(xcb_atom_t target);
  void Finish(PasteStatus status, const std::string& text);
  xcb_window_t Window();

  xcb_connection_t* m_conn;
  xcb_window_t m_root;
  xcb_window_t m_window = 0;
  size_t m_maxSend = 0;
  // The atoms, interned together.
  xcb_atom_t m_clipboard = 0, m_utf8 = 0, m_targets = 0, m_timestamp = 0, m_incr = 0,
             m_property = 0;
  bool m_owned = false;
  std::string m_text;
  xcb_timestamp_t m_lastTime = XCB_CURRENT_TIME;
  xcb_timestamp_t m_ownedSince = XCB_CURRENT_TIME;
  // Pending pastes; one conversion runs for all of them.
  std::vector<Request> m_requests;
  uint32_t m_nextId = 1;
  bool m_converting = false;
  xcb_atom_t m_convertTarget = 0;
  // An answer that waits for the next delivery.
  bool m_answered = false;
  PasteStatus m_status = PasteStatus::kNoText;
  std::string m_answer;
};

// Answers a selection request: the data is in `property` of the requestor, or, with
// XCB_ATOM_NONE, refused.
void SendSelectionNotify(xcb_connection_t* conn, const xcb_selection_request_event_t* request,
                         xcb_atom_t property);

// Text conversions for the STRING target.
std::string Utf8ToLatin1(const std::string& text);
std::string Latin1ToUtf8(const std::string& text);

}  // namespace platform::gui
