// Text on the system clipboard, for the toolkit's text controls. Copying hands the text over
// at once; pasting is asynchronous: the answer comes from a later pump, because the program
// that holds the clipboard may be slow or never answer, and the host must not wait for it.
// The window layer installs the service while a window is open; tests install their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform::gui {

enum class PasteStatus {
  kText,      // the text came
  kNoText,    // nobody holds the clipboard, or not as text
  kTooLarge,  // larger than the clipboard takes (see kMaxClipboardBytes)
  kTimedOut,  // the holder did not answer in time
};

// The longest text the clipboard carries either way, in bytes.
constexpr size_t kMaxClipboardBytes = size_t{1} << 20;

class ClipboardService {
 public:
  // The status and, with kText, the text (UTF-8).
  using PasteHandler = std::function<void(PasteStatus status, const std::string& text)>;

  virtual ~ClipboardService() = default;
  // Puts the text on the clipboard; false (and the clipboard unchanged) when it is longer
  // than kMaxClipboardBytes or cannot be taken.
  virtual bool SetText(const std::string& text) = 0;
  // Whether the clipboard holds our text (another program's copy ends that).
  virtual bool OwnsText() const = 0;
  // Asks for the clipboard's text; the handler is called once from a later pump, at the
  // latest `timeoutMs` after the request. Answers the request's id (never 0).
  virtual uint32_t RequestText(PasteHandler handler, int32_t timeoutMs = 1000) = 0;
  // Forgets a request: its handler is never called.
  virtual void CancelRequest(uint32_t id) = 0;
};

// The installed service (not owned), or null.
ClipboardService* CurrentClipboardService();
// Installs a service (null removes it); answers the one it replaces.
ClipboardService* SetClipboardService(ClipboardService* service);

}  // namespace platform::gui
