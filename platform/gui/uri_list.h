// File URIs as drags between programs carry them ("text/uri-list", one URI a line).
#pragma once

#include <string>
#include <vector>

namespace platform::gui {

// The local path of a "file://" URI ("file:///a%20b" or "file://localhost/a%20b"), decoded;
// false for any other scheme, another host, a malformed escape or an escaped NUL.
bool FileUriToPath(const std::string& uri, std::string* path);
// The paths of the file URIs of a URI list, in order; comment lines, blank lines and other
// URIs are skipped. At most `maxEntries` paths are taken.
std::vector<std::string> ParseUriList(const std::string& text, size_t maxEntries = 4096);
// A "file://" URI for an absolute path (bytes outside the unreserved set escaped).
std::string PathToFileUri(const std::string& path);

}  // namespace platform::gui
