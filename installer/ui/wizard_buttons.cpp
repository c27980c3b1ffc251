#include "installer/ui/wizard_buttons.h"

namespace {

WizardButtons Moving(const char* nextText, const char* cancelText) {
  WizardButtons buttons;
  buttons.back = true;
  buttons.backText = kBackText;
  buttons.next = true;
  buttons.nextText = nextText;
  buttons.cancelText = cancelText;
  return buttons;
}

WizardButtons First() {
  WizardButtons buttons;
  buttons.next = true;
  buttons.nextText = kNextText;
  return buttons;
}

WizardButtons Only(const char* cancelText) {
  WizardButtons buttons;
  buttons.cancelText = cancelText;
  return buttons;
}

}  // namespace

WizardButtons WizardButtonsFor(int32_t current, int32_t installPage, int32_t pageCount,
                               bool installStarted) {
  const int32_t last = pageCount - 1;
  if (installPage < 0) {
    // No install: the last page ends the wizard.
    if (current >= last) return Only(kDoneText);
    if (current <= 0) return First();
    return Moving(kNextText, kCancelText);
  }
  // The install page has Cancel alone once the install runs; as the first page it has Next
  // until the user starts the install with it.
  if (current == installPage) return installStarted || current > 0 ? Only(kAbortText) : First();
  if (current < installPage) {
    if (current <= 0) return First();
    return Moving(current == installPage - 1 ? kInstallText : kNextText, kCancelText);
  }
  if (current >= last) return Only(kDoneText);
  // Right after the install there is no going back into it; Next only moves on.
  if (current == installPage + 1) {
    WizardButtons buttons = Only(kDoneText);
    buttons.next = true;
    buttons.nextText = kNextText;
    return buttons;
  }
  return Moving(kNextText, kDoneText);
}
