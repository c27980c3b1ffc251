// The window tests' X server and host connection, under the toolkit tests' names.
#pragma once

#include "platform/gui/x11_session.h"

namespace toolkittest {
using x11test::HostConnection;
using x11test::XvfbSession;
}  // namespace toolkittest
