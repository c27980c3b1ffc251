// Finding a file by a name given from outside (typed, read from a file) inside one folder,
// without letting the name reach anything outside that folder.
#pragma once

#include <string>

namespace platform {

// The absolute path of the existing regular file that `name` names inside `folder`, with
// every symbolic link resolved. Refused (false, `resolved` untouched): an empty folder or
// name, an absolute name, a name with a ".." component (either separator counts; '\' is
// read as '/'), a name that does not exist or is not a regular file, and a name that leads
// outside the folder through a symbolic link.
bool ResolveFileInFolder(const std::string& folder, const std::string& name, std::string* resolved);

}  // namespace platform
