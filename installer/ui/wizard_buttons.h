// The states of the installer window's three buttons (Back, Next, Cancel) for the page the
// wizard is on, from the page's index, the install progress page's index and the number of
// pages. Before the install page the user moves with Back and Next, and Next on the page
// right before it reads "Install"; on the install page only Cancel is left, reading "Abort";
// after it Cancel reads "Done", and the last page has nothing else. A wizard without an
// install page ends on its last page the same way.
#pragma once

#include <cstdint>

struct WizardButtons {
  bool back = false;  // placed (else taken off the window)
  bool next = false;
  // The new texts; null leaves the text as it is.
  const char* backText = nullptr;
  const char* nextText = nullptr;
  const char* cancelText = nullptr;
};

inline constexpr const char* kBackText = "< Back";
inline constexpr const char* kNextText = "Next >";
inline constexpr const char* kInstallText = "Install";
inline constexpr const char* kCancelText = "Cancel";
inline constexpr const char* kAbortText = "Abort";
inline constexpr const char* kDoneText = "Done";

// `current` is the page index (it may be one past the last page once the last page was left),
// `installPage` the install page's index (-1 without one), `pageCount` the number of pages,
// `installStarted` whether the install has started. The install starts when the user reaches
// its page; an install page that is the first page is not reached but shown first: it has
// Next (reading "Next >"), which starts the install, until then.
WizardButtons WizardButtonsFor(int32_t current, int32_t installPage, int32_t pageCount,
                               bool installStarted = true);
