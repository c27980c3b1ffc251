/*
 * Turns a target and a description into the text of a desktop entry and writes it through an
 * AtomicFile. Both public writers share one path: build the text, begin the file, write the bytes,
 * commit. They differ only in how the file is begun, by path or inside an open folder, and use the
 * name as given, without applying DesktopEntryPath.
 */
#include "platform/desktop_entry.h"

#include <unistd.h>

#include "platform/atomic_file.h"

namespace platform {

namespace {

// The size test comes first, since the subtraction would wrap for a text shorter than the ending.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A value of the entry file: a backslash is written as two.
std::string EntryValue(const std::string& text) {
  std::string value;
  for (char c : text) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// The target as one quoted argument of Exec: the characters the launcher treats specially
// inside quotes get a backslash, and a percent sign (a field code) is doubled.
std::string QuotedArgument(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // A bare name gives an empty folder, while "/run" gives "/".
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::string DesktopEntryPath(const std::string& shortcutPath) {
  if (EndsWith(shortcutPath, ".desktop")) return shortcutPath;
  // "game.lnk" becomes "game.desktop"; the match is case-sensitive, so "game.LNK" becomes
  // "game.LNK.desktop".
  if (EndsWith(shortcutPath, ".lnk")) {
    return shortcutPath.substr(0, shortcutPath.size() - 4) + ".desktop";
  }
  return shortcutPath + ".desktop";
}

std::string DesktopEntryText(const std::string& target, const std::string& description) {
  for (const std::string* text : {&target, &description}) {
    // A line break would end the value and start another line of the entry. The empty result
    // signals the refusal, as a built entry is never empty.
    if (text->find_first_of("\r\n") != std::string::npos) return std::string();
  }
  std::string entry = "[Desktop Entry]\nType=Application\n";
  entry += "Name=" + EntryValue(description) + "\n";
  // Quoting comes first, then the value's own escaping: a$b is quoted as "a\$b" and written as
  // "a\\$b", and one backslash in the target ends up as four.
  entry += "Exec=" + EntryValue(QuotedArgument(target)) + "\n";
  entry += "Path=" + EntryValue(FolderOf(target)) + "\n";
  entry += "Icon=" + EntryValue(target) + "\n";
  return entry;
}

namespace {

// Writes the entry's text into the begun file and commits it.
bool WriteEntry(const std::string& text, AtomicFile& out, std::string* error) {
  size_t written = 0;
  while (written < text.size()) {
    // One call may take only part of the text, so each round continues after the bytes already
    // written.
    const ssize_t n = write(out.Descriptor(), text.data() + written, text.size() - written);
    if (n <= 0) {
      if (error != nullptr) *error = "the entry could not be written";
      return false;
    }
    written += static_cast<size_t>(n);
  }
  if (!out.Commit()) {
    if (error != nullptr) *error = out.Error();
    return false;
  }
  return true;
}

// Writes the entry through `begin`, which begins the file.
template <typename Begin>
bool WriteEntryWith(const std::string& target, const std::string& description, std::string* error,
                    Begin begin) {
  // The text is checked before anything is begun, so a refused text leaves the file system
  // untouched.
  const std::string text = DesktopEntryText(target, description);
  if (text.empty()) {
    if (error != nullptr) *error = "a text of the entry holds a line break";
    return false;
  }
  // Owns the temporary: when writing fails before the commit, its destructor removes it.
  AtomicFile out;
  if (!begin(out)) {
    if (error != nullptr) *error = out.Error();
    return false;
  }
  return WriteEntry(text, out, error);
}

}  // namespace

bool WriteDesktopEntry(const std::string& path, const std::string& target,
                       const std::string& description, std::string* error) {
  return WriteEntryWith(target, description, error,
                        [&path](AtomicFile& out) { return out.Begin(path); });
}

bool WriteDesktopEntryIn(const FolderDescriptor& folder, const std::string& name,
                         const std::string& target, const std::string& description,
                         std::string* error) {
  // Unlike Begin, this replaces a symbolic link at the name instead of the file it points to.
  return WriteEntryWith(target, description, error,
                        [&](AtomicFile& out) { return out.BeginIn(folder, name); });
}

}  // namespace platform
