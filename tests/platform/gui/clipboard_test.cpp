// The CLIPBOARD under a private Xvfb: a second connection plays the other program.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/clipboard.h"
#include "platform/gui/x11_clipboard.h"
#include "platform/gui/x11_session.h"
#include "platform/gui/x11_window.h"

namespace {

using platform::gui::PasteStatus;

// Taken from the steady clock, so a change of the system time cannot stretch or cut the waits
// below.
double NowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The window exists only to give the clipboard a connection and events to work with, so its own
// events are ignored.
class NoOwner : public platform::gui::WindowOwner {
 public:
  void HandleEvent(const platform::gui::Event&) override {}
  void Idle() override {}
};

// Counts the handler's calls as well as keeping its last result, so that a missing answer and a
// repeated one can both be told from a single answer.
struct Paste {
  int calls = 0;
  PasteStatus status = PasteStatus::kNoText;
  std::string text;
};

// What the other program puts into the requestor's property: its type, format and bytes, or
// nothing (a refusal).
struct Offer {
  std::string type;
  std::string bytes;
};
using OwnerBehaviour = std::function<std::optional<Offer>(const std::string& target)>;

// Both sides of each transfer run on one thread: our side moves only when pumped and the peer only
// when its queue is polled. The loops below therefore alternate between the two, and a blocking
// wait on either side would stop the other.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server could be started";
    m_peer = std::make_unique<x11test::HostConnection>();
    ASSERT_TRUE(m_peer->IsOpen());
    platform::gui::TopLevelSpec spec;
    spec.title = "clipboard";
    spec.className = "clipboard";
    spec.width = 10;
    spec.height = 10;
    m_window = platform::gui::CreateTopLevelWindow(spec, &m_owner);
    ASSERT_NE(m_window, nullptr);
    // Borrowed, not owned: the service goes away with the last window, so the pointer must not be
    // used once m_window is reset.
    m_clipboard = platform::gui::CurrentClipboardService();
    ASSERT_NE(m_clipboard, nullptr);
    xcb_connection_t* conn = m_peer->Get();
    m_peerWindow = xcb_generate_id(conn);
    // An input-only window outside the screen is enough, as it serves only as selection owner and
    // as the holder of the property in which answers arrive.
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, m_peerWindow, m_peer->Root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // Our side uses this window over a different connection, so the server must have created it
    // before a test begins.
    m_peer->Sync();
  }
  void TearDown() override {
    m_window.reset();
    // TearDown also runs after a skipped SetUp, in which case there is no peer.
    if (m_peer != nullptr) m_peer->SawError();
    EXPECT_EQ(platform::gui::CurrentClipboardService(), nullptr);  // gone with the last window
  }

  xcb_atom_t Atom(const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_peer->Get(),
        xcb_intern_atom(m_peer->Get(), 0, static_cast<uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
  }
  std::string AtomName(xcb_atom_t atom) {
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(m_peer->Get(), xcb_get_atom_name(m_peer->Get(), atom), nullptr);
    std::string name(xcb_get_atom_name_name(reply),
                     static_cast<size_t>(xcb_get_atom_name_name_length(reply)));
    free(reply);
    return name;
  }
  // The next event of the peer's queue, pumping our side while it waits (null after 1 s).
  xcb_generic_event_t* PeerEvent(uint8_t type) {
    const double end = NowMs() + 1000.0;
    while (NowMs() < end) {
      platform::gui::Pump(5);
      while (xcb_generic_event_t* event = xcb_poll_for_event(m_peer->Get())) {
        // The mask removes the bit that marks events sent by another client, which a selection
        // answer carries. The caller must free the event returned; events of other types are
        // dropped here.
        if ((event->response_type & 0x7f) == type) return event;
        free(event);
      }
      platform::gui::WaitForEvents(1);
    }
    return nullptr;
  }
  // The other program reads our clipboard as `target` (with the property `property`, or
  // none): the type and bytes it got, or nothing when we refused.
  std::optional<Offer> PeerReads(const std::string& target, bool nameProperty = true) {
    // A request may name no property, as old clients do; the owner then stores the answer under
    // the target's own atom, so that is where it is looked for.
    const xcb_atom_t property = nameProperty ? Atom("PEER_PROPERTY") : Atom(target);
    xcb_convert_selection(m_peer->Get(), m_peerWindow, Atom("CLIPBOARD"), Atom(target),
                          nameProperty ? property : static_cast<xcb_atom_t>(XCB_ATOM_NONE),
                          XCB_CURRENT_TIME);
    xcb_flush(m_peer->Get());
    xcb_generic_event_t* event = PeerEvent(XCB_SELECTION_NOTIFY);
    if (event == nullptr) {
      ADD_FAILURE() << "no answer to " << target;
      return std::nullopt;
    }
    const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
    // A notification without a property is the owner's way of refusing; any other answer must name
    // the property expected.
    const bool refused = notify->property == XCB_ATOM_NONE;
    EXPECT_TRUE(refused || notify->property == property);
    free(event);
    if (refused) return std::nullopt;
    // Reads and deletes the property in one request. The length counts units of four bytes, so 1
    // << 20 allows up to 4 MiB.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(m_peer->Get(),
                               xcb_get_property(m_peer->Get(), 1, m_peerWindow, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 20),
                               nullptr);
    Offer offer;
    offer.type = AtomName(reply->type);
    // Format 32 holds numbers of four bytes each, so a value of 16 bytes gives four entries. Atoms
    // are written by name with a space after each, which makes a target list comparable as text.
    if (reply->format == 32) {
      for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
        const xcb_atom_t atom = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply))[i];
        offer.bytes += (offer.type == "ATOM" ? AtomName(atom) : std::to_string(atom)) + " ";
      }
    } else {
      offer.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<size_t>(xcb_get_property_value_length(reply)));
    }
    free(reply);
    return offer;
  }
  // The other program takes the clipboard.
  void PeerOwns() {
    // Taking the selection makes the server tell the previous owner, but our side notices only
    // when it next pumps.
    xcb_set_selection_owner(m_peer->Get(), m_peerWindow, Atom("CLIPBOARD"), XCB_CURRENT_TIME);
    m_peer->Sync();
  }
  // We paste while the other program answers each request as `behaviour` says; pumps until
  // the handler was called or `limitMs` passed.
  Paste PasteFromPeer(const OwnerBehaviour& behaviour, int32_t timeoutMs = 1000,
                      double limitMs = 3000.0) {
    Paste paste;
    // The handler writes into the local result, so it has to run before this function returns. The
    // defaults allow for that: the request times out after 1000 ms and the loop runs for up to
    // 3000.
    m_clipboard->RequestText(
        [&paste](PasteStatus status, const std::string& text) {
          ++paste.calls;
          paste.status = status;
          paste.text = text;
        },
        timeoutMs);
    const double end = NowMs() + limitMs;
    while (paste.calls == 0 && NowMs() < end) {
      platform::gui::Pump(5);
      while (xcb_generic_event_t* event = xcb_poll_for_event(m_peer->Get())) {
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) Serve(event, behaviour);
        free(event);
      }
      platform::gui::WaitForEvents(1);
    }
    return paste;
  }
  // Plays the owner's half of a transfer: the answer is stored in the requestor's property first
  // and announced afterwards, since the requestor reads the property as soon as it is notified.
  // The event stays the caller's to free.
  void Serve(xcb_generic_event_t* event, const OwnerBehaviour& behaviour) {
    const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
    const std::optional<Offer> offer = behaviour(AtomName(request->target));
    if (offer.has_value() && offer->type == "never") return;  // no answer at all
    xcb_atom_t property = XCB_ATOM_NONE;
    if (offer.has_value()) {
      // The size is passed in units of the format: the four bytes of an INCR answer count as one
      // 32-bit number, while text counts byte by byte.
      const uint8_t format = offer->type == "INCR" ? 32 : 8;
      xcb_change_property(m_peer->Get(), XCB_PROP_MODE_REPLACE, request->requestor,
                          request->property, Atom(offer->type), format,
                          static_cast<uint32_t>(offer->bytes.size() / (format / 8)),
                          offer->bytes.data());
      property = request->property;
    }
    // Without an offer the property is still none here, which tells the requestor that it was
    // refused.
    platform::gui::SendSelectionNotify(m_peer->Get(), request, property);
  }

  std::unique_ptr<x11test::HostConnection> m_peer;
  NoOwner m_owner;
  std::unique_ptr<platform::gui::WindowPort> m_window;
  platform::gui::ClipboardService* m_clipboard = nullptr;
  xcb_window_t m_peerWindow = 0;
};

TEST_F(ClipboardTest, AnotherProgramReadsOurTextInEachForm) {
  // The literal is split because the "e" after \x9f is a hex digit and would be read as part of
  // the escape.
  ASSERT_TRUE(
      m_clipboard->SetText("Gr\xc3\xbc\xc3\x9f"
                           "e \xe2\x82\xac"));  // "Grüße €"
  EXPECT_TRUE(m_clipboard->OwnsText());
  struct Case {
    const char* target;
    bool nameProperty;
    const char* type;  // null: refused
    std::string bytes;
  };
  // STRING is Latin-1, so ü and ß become the single bytes fc and df, while the euro sign has no
  // place there and turns into "?". MULTIPLE is refused and accordingly missing from the TARGETS
  // answer.
  const Case cases[] = {
      {"UTF8_STRING", true, "UTF8_STRING",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac"},
      {"STRING", true, "STRING",
       "Gr\xfc\xdf"
       "e ?"},
      {"TARGETS", true, "ATOM", "TARGETS TIMESTAMP UTF8_STRING STRING "},
      {"UTF8_STRING", false, "UTF8_STRING",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac"},
      {"image/png", true, nullptr, ""},
      {"MULTIPLE", true, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::optional<Offer> offer = PeerReads(c.target, c.nameProperty);
    ASSERT_EQ(offer.has_value(), c.type != nullptr);
    if (!offer.has_value()) continue;
    EXPECT_EQ(offer->type, c.type);
    EXPECT_EQ(offer->bytes, c.bytes);
  }
}

TEST_F(ClipboardTest, AnotherProgramsCopyEndsOursAndATooLongTextIsNotTaken) {
  // One byte over the limit, the smallest text that has to be refused.
  const std::string tooLong(platform::gui::kMaxClipboardBytes + 1, 'x');
  EXPECT_FALSE(m_clipboard->SetText(tooLong));
  EXPECT_FALSE(m_clipboard->OwnsText());
  ASSERT_TRUE(m_clipboard->SetText("ours"));
  // A refused text must leave both the ownership and the earlier text in place, which the peer's
  // read then confirms.
  EXPECT_FALSE(m_clipboard->SetText(tooLong));
  EXPECT_EQ(PeerReads("UTF8_STRING")->bytes, "ours");  // unchanged
  PeerOwns();
  const double end = NowMs() + 1000.0;
  // The loss of the selection arrives as an event, so ownership ends only after a pump has handled
  // it.
  while (m_clipboard->OwnsText() && NowMs() < end) {
    platform::gui::Pump(5);
    platform::gui::WaitForEvents(1);
  }
  EXPECT_FALSE(m_clipboard->OwnsText());
}

TEST_F(ClipboardTest, OurOwnTextIsPastedFromThePumpWithoutARoundTrip) {
  ASSERT_TRUE(m_clipboard->SetText("mine"));
  Paste paste;
  m_clipboard->RequestText([&paste](PasteStatus status, const std::string& text) {
    ++paste.calls;
    paste.status = status;
    paste.text = text;
  });
  EXPECT_EQ(paste.calls, 0);  // never from inside the request
  platform::gui::Pump(5);
  EXPECT_EQ(paste.calls, 1);
  EXPECT_EQ(paste.status, PasteStatus::kText);
  EXPECT_EQ(paste.text, "mine");
  // A cancelled request is never answered.
  int calls = 0;
  const uint32_t id =
      m_clipboard->RequestText([&calls](PasteStatus, const std::string&) { ++calls; });
  EXPECT_NE(id, 0u);
  // Cancelled before the next pump, which is where the answer to a request for our own text would
  // be delivered.
  m_clipboard->CancelRequest(id);
  platform::gui::Pump(5);
  EXPECT_EQ(calls, 0);
}

TEST_F(ClipboardTest, WePasteWhatAnotherProgramOffers) {
  PeerOwns();
  // 2 << 20 is 2097152 bytes, sent as a single property and not in pieces.
  const std::string huge((size_t{2} << 20), 'y');
  // The length is given explicitly because the bytes begin with zeros, which would otherwise end
  // the string at once.
  const std::string incrSize("\x00\x00\x10\x00", 4);
  struct Case {
    const char* name;
    OwnerBehaviour behaviour;
    PasteStatus status;
    std::string text;
  };
  // The Latin-1 case answers only to STRING, so it passes only if that form is requested too and
  // its byte e9 is converted to c3 a9. The image case answers a request for text with another
  // type, so the type of the answer must be checked and not just its arrival.
  const Case cases[] = {
      {"UTF-8",
       [](const std::string& t) -> std::optional<Offer> {
         if (t == "UTF8_STRING") return Offer{"UTF8_STRING", "h\xc3\xa9llo"};
         return std::nullopt;
       },
       PasteStatus::kText, "h\xc3\xa9llo"},
      {"Latin-1 only",
       [](const std::string& t) -> std::optional<Offer> {
         if (t == "STRING") return Offer{"STRING", "h\xe9llo"};
         return std::nullopt;
       },
       PasteStatus::kText, "h\xc3\xa9llo"},
      {"no text form", [](const std::string&) -> std::optional<Offer> { return std::nullopt; },
       PasteStatus::kNoText, ""},
      {"a form that is no text",
       [](const std::string&) -> std::optional<Offer> {
         return Offer{"image/png", "\x89PNG"};
       },
       PasteStatus::kNoText, ""},
      {"an incremental transfer",
       [&](const std::string&) -> std::optional<Offer> {
         return Offer{"INCR", incrSize};
       },
       PasteStatus::kTooLarge, ""},
      {"over the cap",
       [&](const std::string&) -> std::optional<Offer> {
         return Offer{"UTF8_STRING", huge};
       },
       PasteStatus::kTooLarge, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Paste paste = PasteFromPeer(c.behaviour);
    EXPECT_EQ(paste.calls, 1);
    EXPECT_EQ(paste.status, c.status);
    EXPECT_EQ(paste.text, c.text);
  }
}

TEST_F(ClipboardTest, AnOwnerThatNeverAnswersTimesOutWithoutHangingThePump) {
  PeerOwns();
  const double start = NowMs();
  // The total wait alone would not show a pump that blocks until the timeout, so the longest
  // single pump is measured too.
  double longestPump = 0;
  Paste paste;
  m_clipboard->RequestText(
      [&paste](PasteStatus status, const std::string&) {
        ++paste.calls;
        paste.status = status;
      },
      200);
  while (paste.calls == 0 && NowMs() - start < 3000.0) {
    const double pumpStart = NowMs();
    platform::gui::Pump(5);
    longestPump = std::max(longestPump, NowMs() - pumpStart);
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_peer->Get())) free(event);
    platform::gui::WaitForEvents(1);
  }
  const double waited = NowMs() - start;
  std::printf("[ figure ] paste timed out after %.1f ms, longest pump %.2f ms\n", waited,
              longestPump);
  EXPECT_EQ(paste.calls, 1);
  EXPECT_EQ(paste.status, PasteStatus::kTimedOut);
  // The clock starts before the request, so the measured time covers the whole timeout of 200 ms;
  // the upper bound is loose to allow for a busy machine.
  EXPECT_GE(waited, 200.0);
  EXPECT_LT(waited, 1000.0);
  EXPECT_LT(longestPump, 50.0);  // no pump waits for the owner
  // Nobody holds it: no text, at once.
  xcb_set_selection_owner(m_peer->Get(), XCB_NONE, Atom("CLIPBOARD"), XCB_CURRENT_TIME);
  // The release must have reached the server before our request goes out on the other connection,
  // or the peer would still count as owner.
  m_peer->Sync();
  const Paste none = PasteFromPeer([](const std::string&) { return std::nullopt; });
  EXPECT_EQ(none.calls, 1);
  EXPECT_EQ(none.status, PasteStatus::kNoText);
}

TEST(ClipboardTextTest, Latin1Conversions) {
  struct Case {
    std::string utf8;
    std::string latin1;
  };
  // c3 a9 carries the bits 3 and 29 hex, which combine to c0 + 29 = e9. A character beyond ff
  // gives one "?" however many bytes it has, so the three-byte and the four-byte sequence together
  // give two.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xc3\xa9\xc3\xbf", "\xe9\xff"},
      {"\xe2\x82\xac\xf0\x9f\x8e\xb9", "??"},  // beyond Latin-1
      {"a\xc3", "a?"},                         // a cut sequence
      {"\x80z", "?z"},                         // a stray continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::gui::Utf8ToLatin1(c.utf8), c.latin1) << c.utf8;
  }
  // Split for the same reason as the text above: "a" is a hex digit and would extend the escape
  // \xff.
  EXPECT_EQ(platform::gui::Latin1ToUtf8("\xe9\xff"
                                        "a"),
            "\xc3\xa9\xc3\xbf"
            "a");
}

}  // namespace
