// Paths of instructions after substitution: made absolute and normal before they are used,
// refused when they hold a line break (it would forge lines of the log and of the uninstall
// script), and the folders that no install may empty or re-permission.
#pragma once

#include "foundation/core/string.h"

// Turns '\' into '/', makes the path absolute (against the working folder) and normal (no
// ".", "..", repeated or trailing separators). An empty path stays empty. False, with the
// path unchanged, when it holds a line break.
bool NormaliseInstallPath(VFoundation::VString& path);

// True for an empty path, "/", the home folder (the real one and the profile folder of the
// folder provider), the system's top folders and the folders above any of them.
bool IsProtectedPath(const VFoundation::VString& path);
