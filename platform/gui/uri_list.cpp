/*
 * Converts between local paths and file URIs byte by byte, without looking at the file system or
 * the character encoding. ParseUriList splits a list into lines and passes the candidates to
 * FileUriToPath, keeping what it accepts. PathToFileUri goes the other way, with percent escapes
 * that FileUriToPath can decode.
 */
#include "platform/gui/uri_list.h"

#include <cctype>
#include <cstdio>

namespace platform::gui {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// When an escape is refused, *path already holds the part decoded before it, so callers use it
// only on true.
bool FileUriToPath(const std::string& uri, std::string* path) {
  static const std::string kScheme = "file://";
  if (uri.size() <= kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != kScheme[i]) return false;
  }
  std::string rest = uri.substr(kScheme.size());
  static const std::string kLocalhost = "localhost";
  if (rest.compare(0, kLocalhost.size(), kLocalhost) == 0) rest = rest.substr(kLocalhost.size());
  if (rest.empty() || rest[0] != '/') return false;  // another host
  path->clear();
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path->push_back(rest[i]);
      continue;
    }
    // Both digits must lie inside the string: "%20" gives 2 * 16 + 0 = 32, a space, while a
    // trailing "%2" fails.
    const int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
    const int low = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
    path->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

std::vector<std::string> ParseUriList(const std::string& text, size_t maxEntries) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < text.size() && paths.size() < maxEntries) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Moved on before the skips below, so that continue cannot loop on the same line.
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string path;
    if (FileUriToPath(line, &path)) paths.push_back(path);
  }
  return paths;
}

std::string PathToFileUri(const std::string& path) {
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

}  // namespace platform::gui
