#include "platform/contained_file.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// The canonical form of a path (symbolic links, "." and ".." resolved), or empty.
std::string Canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// Whether any '/'-separated component of the name is "..".
bool HasParentComponent(const std::string& name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool ResolveFileInFolder(const std::string& folder, const std::string& name,
                         std::string* resolved) {
  if (folder.empty() || name.empty()) return false;
  std::string relative = name;
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  if (relative[0] == '/' || HasParentComponent(relative)) return false;
  const std::string base = Canonical(folder);
  if (base.empty()) return false;
  const std::string target = Canonical(base + "/" + relative);
  if (target.empty()) return false;
  // Inside means below the folder: its path followed by a separator ("/" itself is the
  // folder of everything).
  const std::string prefix = base == "/" ? base : base + "/";
  if (target.compare(0, prefix.size(), prefix) != 0 || target.size() == prefix.size()) {
    return false;
  }
  struct stat info;
  if (stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (resolved != nullptr) *resolved = target;
  return true;
}

}  // namespace platform
