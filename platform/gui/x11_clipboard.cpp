/*
 * Offers text as the X11 CLIPBOARD selection and fetches text from other programs. Both directions
 * go through one unmapped window, which owns the selection and is the requestor of conversions. A
 * paste runs RequestText and Convert, then HandleEvent and Converted when the owner answers, and
 * Finish, which only stores the result; DeliverDue calls the handlers. Waiting requests share a
 * conversion and its answer. After SetText, HandleEvent lets Answer and Serve supply other
 * programs until one of them takes the selection.
 */
#include "platform/gui/x11_clipboard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/clock.h"

namespace platform::gui {

namespace {

int64_t NowMs() { return platform::MonotonicNanos() / 1000000; }

}  // namespace

// A property of XCB_ATOM_NONE tells the requestor that the conversion was refused. Otherwise the
// property must be written before this call, since the requestor reads it on this event.
void SendSelectionNotify(xcb_connection_t* conn, const xcb_selection_request_event_t* request,
                         xcb_atom_t property) {
  xcb_selection_notify_event_t notify = {};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request->time;
  notify.requestor = request->requestor;
  notify.selection = request->selection;
  notify.target = request->target;
  notify.property = property;
  xcb_send_event(conn, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
  xcb_flush(conn);
}

X11Clipboard::X11Clipboard(xcb_connection_t* conn, xcb_window_t root) : m_conn(conn), m_root(root) {
  // One round trip for all the atoms.
  static constexpr const char* kNames[] = {"CLIPBOARD", "UTF8_STRING", "TARGETS",
                                           "TIMESTAMP", "INCR",        "VELMORIN_CLIPBOARD"};
  // Paired with kNames by index: a new atom goes into both arrays at the same place.
  xcb_atom_t* atoms[] = {&m_clipboard, &m_utf8, &m_targets, &m_timestamp, &m_incr, &m_property};
  xcb_intern_atom_cookie_t cookies[std::size(kNames)];
  for (size_t i = 0; i < std::size(kNames); ++i) {
    cookies[i] =
        xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(std::strlen(kNames[i])), kNames[i]);
  }
  for (size_t i = 0; i < std::size(kNames); ++i) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_conn, cookies[i], nullptr);
    *atoms[i] = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(reply);
  }
  // A property travels in one request: its header and the text must fit into the largest one.
  const size_t maxRequest = static_cast<size_t>(xcb_get_maximum_request_length(m_conn)) * 4;
  // The request length comes in 4-byte units: 65535 of them are 262140 bytes, which leaves 262076
  // for text after the 64 set aside.
  m_maxSend = std::min(kMaxClipboardBytes, maxRequest > 64 ? maxRequest - 64 : 0);
}

X11Clipboard::~X11Clipboard() {
  if (m_window != 0) xcb_destroy_window(m_conn, m_window);
}

// Created on first use and kept until the destructor. While it does not exist, HandleEvent takes
// no event.
xcb_window_t X11Clipboard::Window() {
  if (m_window == 0) {
    m_window = xcb_generate_id(m_conn);
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, m_root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  }
  return m_window;
}

// Returns false for a text above m_maxSend or when ownership is not confirmed. The stored text
// changes only after the confirmation, which costs a server round trip.
bool X11Clipboard::SetText(const std::string& text) {
  if (text.size() > m_maxSend || m_clipboard == XCB_ATOM_NONE) return false;
  const xcb_window_t window = Window();
  xcb_set_selection_owner(m_conn, window, m_clipboard, m_lastTime);
  // The server refuses a time older than the current owner's: look whether we hold it now.
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, m_clipboard), nullptr);
  const bool taken = owner != nullptr && owner->owner == window;
  free(owner);
  if (!taken) return false;
  m_owned = true;
  m_ownedSince = m_lastTime;
  m_text = text;
  return true;
}

// Queues the handler and never calls it from here, so the caller has the id before any answer. A
// request made while a conversion runs joins it rather than starting another.
uint32_t X11Clipboard::RequestText(PasteHandler handler, int32_t timeoutMs) {
  const uint32_t id = m_nextId++;
  if (m_nextId == 0) m_nextId = 1;
  m_requests.push_back({id, std::move(handler), NowMs() + std::max(timeoutMs, 0)});
  if (m_owned && !m_converting) {
    // Our own text: no round trip, but the answer still comes from the pump.
    m_answered = true;
    m_status = PasteStatus::kText;
    m_answer = m_text;
  } else if (!m_converting && !m_answered) {
    Convert(m_utf8);
  }
  return id;
}

// When the last request goes, Converted ignores the answer of a running conversion because
// m_converting is false. With others still waiting, the conversion runs on for them.
void X11Clipboard::CancelRequest(uint32_t id) {
  m_requests.erase(std::remove_if(m_requests.begin(), m_requests.end(),
                                  [id](const Request& request) { return request.id == id; }),
                   m_requests.end());
  if (m_requests.empty()) m_converting = false;
}

// The old property is deleted first so that Converted does not read data left by an earlier
// transfer. m_convertTarget records the form asked for, which decides whether a refusal leads to a
// second try.
void X11Clipboard::Convert(xcb_atom_t target) {
  const xcb_window_t window = Window();
  xcb_delete_property(m_conn, window, m_property);
  xcb_convert_selection(m_conn, window, m_clipboard, target, m_property, m_lastTime);
  xcb_flush(m_conn);
  m_converting = true;
  m_convertTarget = target;
}

void X11Clipboard::Finish(PasteStatus status, const std::string& text) {
  m_converting = false;
  if (m_requests.empty()) return;  // everybody gave up meanwhile
  m_answered = true;
  m_status = status;
  m_answer = text;
}

// An answer goes to every waiting request, even one past its deadline; deadlines are checked only
// when there is no answer.
void X11Clipboard::DeliverDue() {
  std::vector<Request> done;
  if (m_answered) {
    m_answered = false;
    done.swap(m_requests);
  } else {
    const int64_t now = NowMs();
    auto late =
        std::stable_partition(m_requests.begin(), m_requests.end(),
                              [now](const Request& request) { return request.deadline > now; });
    done.assign(std::make_move_iterator(late), std::make_move_iterator(m_requests.end()));
    m_requests.erase(late, m_requests.end());
    if (done.empty()) return;
    // A conversion nobody waits for is given up; its late answer is dropped.
    if (m_requests.empty()) m_converting = false;
    for (Request& request : done) request.handler(PasteStatus::kTimedOut, std::string());
    return;
  }
  // Taken out of the members before the handlers run: one that calls RequestText while we own the
  // clipboard sets m_status and m_answer anew for the next delivery.
  const PasteStatus status = m_status;
  const std::string answer = std::move(m_answer);
  m_answer.clear();
  // A handler may ask again or cancel: it works on the list, not on these.
  for (Request& request : done) request.handler(status, answer);
}

bool X11Clipboard::HandleEvent(const xcb_generic_event_t* event) {
  if (m_window == 0) return false;
  // The mask drops the bit that marks events sent with xcb_send_event. A selection owner's
  // SelectionNotify arrives that way and would match no case with the bit set.
  switch (event->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST: {
      auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
      if (request->owner != m_window) return false;
      Answer(request);
      return true;
    }
    case XCB_SELECTION_CLEAR: {
      auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
      if (clear->owner != m_window) return false;
      if (clear->selection == m_clipboard) {
        // Another program copied: our text is no longer the clipboard.
        m_owned = false;
        std::string().swap(m_text);
      }
      return true;
    }
    case XCB_SELECTION_NOTIFY: {
      auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
      if (notify->requestor != m_window) return false;
      Converted(notify);
      return true;
    }
    default:
      return false;
  }
}

void X11Clipboard::Answer(const xcb_selection_request_event_t* request) {
  // Old clients name no property: the target's name is used then.
  const xcb_atom_t property =
      request->property != XCB_ATOM_NONE ? request->property : request->target;
  // A request from before we took the clipboard is not ours to answer.
  const bool inTime = request->time == XCB_CURRENT_TIME || m_ownedSince == XCB_CURRENT_TIME ||
                      request->time >= m_ownedSince;
  // Serve comes last so that a property is written only for a request that passed the other
  // checks.
  const bool served = m_owned && request->selection == m_clipboard && inTime &&
                      Serve(request->requestor, request->target, property);
  SendSelectionNotify(m_conn, request, served ? property : static_cast<xcb_atom_t>(XCB_ATOM_NONE));
}

bool X11Clipboard::Serve(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
  if (target == m_targets) {
    // Keep this list in step with the branches below: a requestor picks its form from it.
    const xcb_atom_t targets[] = {m_targets, m_timestamp, m_utf8, XCB_ATOM_STRING};
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(std::size(targets)), targets);
  } else if (target == m_timestamp) {
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                        &m_ownedSince);
  } else if (target == m_utf8) {
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, requestor, property, m_utf8, 8,
                        static_cast<uint32_t>(m_text.size()), m_text.data());
  } else if (target == XCB_ATOM_STRING) {
    // Never longer than the UTF-8 text, as Utf8ToLatin1 writes one byte for one or more read, so
    // SetText's limit of m_maxSend holds for this form as well.
    const std::string latin1 = Utf8ToLatin1(m_text);
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(latin1.size()), latin1.data());
  } else {
    return false;  // MULTIPLE and any other form: refused
  }
  return true;
}

// Once past the first check, each path ends in Finish except a refused UTF-8 request, which starts
// the Latin-1 one and leaves the requests waiting under their old deadlines.
void X11Clipboard::Converted(const xcb_selection_notify_event_t* notify) {
  if (!m_converting || notify->selection != m_clipboard) return;
  if (notify->property == XCB_ATOM_NONE) {
    // No UTF-8 form: the Latin-1 one, else no text.
    if (m_convertTarget == m_utf8) {
      Convert(XCB_ATOM_STRING);
    } else {
      Finish(PasteStatus::kNoText, std::string());
    }
    return;
  }
  // One more 32-bit unit than the cap shows a text beyond it without reading it all.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      m_conn,
      xcb_get_property(m_conn, 0, m_window, notify->property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                       static_cast<uint32_t>(kMaxClipboardBytes / 4 + 1)),
      nullptr);
  if (reply == nullptr) {
    Finish(PasteStatus::kNoText, std::string());
    return;
  }
  const auto length = static_cast<size_t>(xcb_get_property_value_length(reply));
  if (reply->type == m_incr) {
    // The property is left in place: deleting it would start the transfer we refuse.
    free(reply);
    Finish(PasteStatus::kTooLarge, std::string());
    return;
  }
  xcb_delete_property(m_conn, m_window, notify->property);
  xcb_flush(m_conn);
  // The read reaches up to 4 bytes beyond the cap, so a text slightly too long shows in length and
  // a longer one in bytes_after.
  if (reply->bytes_after > 0 || length > kMaxClipboardBytes) {
    free(reply);
    Finish(PasteStatus::kTooLarge, std::string());
    return;
  }
  if (reply->format != 8 || (reply->type != m_utf8 && reply->type != XCB_ATOM_STRING)) {
    free(reply);
    Finish(PasteStatus::kNoText, std::string());
    return;
  }
  std::string text(static_cast<const char*>(xcb_get_property_value(reply)), length);
  const bool latin1 = reply->type == XCB_ATOM_STRING;
  free(reply);
  Finish(PasteStatus::kText, latin1 ? Latin1ToUtf8(text) : text);
}

std::string Utf8ToLatin1(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80         ? 1
                    : (lead >> 5) == 6  ? 2
                    : (lead >> 4) == 14 ? 3
                    : (lead >> 3) == 30 ? 4
                                        : 0;
    bool valid = length != 0 && i + length <= text.size();
    // The shift leaves the payload bits of the lead byte: 0xC3 has length 2, so 0x7f >> 2 = 0x1f
    // keeps 3. A next byte of 0xA9 adds 41, giving 3 * 64 + 41 = 233, or 0xE9.
    uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xc0) == 0x80;
      code = (code << 6) | (next & 0x3f);
    }
    // A broken sequence advances by one byte, so that a valid character right after it is still
    // found; 0xE2 0x82 at the end of the text gives two question marks.
    if (!valid) length = 1;
    // Characters Latin-1 lacks, and broken sequences, become question marks.
    out.push_back(valid && code < 0x100 ? static_cast<char>(code) : '?');
    i += length;
  }
  return out;
}

// Bytes from 0x80 up become two, so the result can be twice as long: 0xE9 gives 0xC0 | 3 = 0xC3
// and 0x80 | 0x29 = 0xA9.
std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xc0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3f)));
    }
  }
  return out;
}

}  // namespace platform::gui
