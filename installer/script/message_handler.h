// The service the installer's front end lends to instructions: a status text and the reboot
// request (set by the window, or by the headless run). Instructions run without it when none
// is installed.
#pragma once

#include "foundation/core/string.h"

class CSetMessageHandler {
 public:
  virtual ~CSetMessageHandler() = default;
  // Shows a status text.
  virtual void SetMessage(const VFoundation::VString& text) = 0;
  // Records that the computer must be restarted when the installer ends.
  virtual void SetRebootRequired() = 0;
};

// The program-wide handler (not owned), or null.
CSetMessageHandler* GetMessageHandler();
void SetMessageHandler(CSetMessageHandler* handler);
