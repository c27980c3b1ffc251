// The folder provider: where the special folders of the system are on Linux. One
// environment variable, TEVRAND_ROOT, puts every one of them under a sandbox folder (tests
// always set it), so nothing outside it is read or written.
#pragma once

#include <string>

namespace platform {

enum class Folder {
  kProfile,          // $HOME
  kApplicationData,  // $XDG_CONFIG_HOME, else ~/.config
  kTemp,             // $TMPDIR, else /tmp
  kStartMenu,        // ~/.local/share/applications
  kDesktop,          // $XDG_DESKTOP_DIR, else ~/Desktop
  kProgramFiles,     // /opt for root, ~/.local/opt otherwise
};

// The folder's path without a trailing slash; empty when it cannot be known (no home).
std::string FolderPath(Folder folder);

}  // namespace platform
