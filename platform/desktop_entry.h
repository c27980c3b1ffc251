// Shortcuts as desktop entries: a launcher file of the desktop that starts a target program.
// It takes the place of a shell link: the shortcut's ".lnk" path names a ".desktop" file.
#pragma once

#include <string>

namespace platform {

class FolderDescriptor;

// The desktop-entry path of a shortcut path: ".lnk" at the end becomes ".desktop"; a path
// ending in ".desktop" stays; any other gets ".desktop" appended.
std::string DesktopEntryPath(const std::string& shortcutPath);

// The text of a launcher entry: Name is the description, Exec the quoted target, Path the
// target's folder and Icon the target. Texts holding a line break cannot be written in an
// entry: the result is empty then.
std::string DesktopEntryText(const std::string& target, const std::string& description);

// Writes the entry in one step (a temporary renamed into place); the folder must exist. False,
// with `error` set, when it does not or the texts hold a line break.
bool WriteDesktopEntry(const std::string& path, const std::string& target,
                       const std::string& description, std::string* error);
// The same as the entry `name` of the open folder, through its descriptor: a link at the name
// is replaced, never written through.
bool WriteDesktopEntryIn(const FolderDescriptor& folder, const std::string& name,
                         const std::string& target, const std::string& description,
                         std::string* error);

}  // namespace platform
