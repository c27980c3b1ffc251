// The folder provider: where the special folders of the system are on Linux. One
// environment variable, TEVRAND_ROOT, puts every one of them under a sandbox folder (tests
// always set it), so nothing outside it is read or written.
#pragma once

#include <string>

namespace platform {

enum class Folder {
  kProfile,          // $HOME (absolute), else the user database's home
  kApplicationData,  // $XDG_CONFIG_HOME, else ~/.config
  kTemp,             // $TMPDIR, else /tmp
  kStartMenu,        // ~/.local/share/applications
  kDesktop,          // $XDG_DESKTOP_DIR, else ~/Desktop
  kProgramFiles,     // /opt for root, ~/.local/opt otherwise
};

// The folder's path without a trailing slash; empty when it cannot be known (no home). The
// home is $HOME when that is an absolute path, else the user database's home; relative values
// of the other variables are passed over as if unset.
std::string FolderPath(Folder folder);

// Makes the absolute folder and its missing parents (mode 0755 before the umask); true when it
// exists afterwards. A relative path is refused, and so is a folder at or below the home when
// the home does not exist: the home itself is never created (the sandbox's tree is made as
// needed).
bool MakeFolders(const std::string& folder);

}  // namespace platform
