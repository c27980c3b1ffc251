// The uninstaller: it reads an uninstall script ("<name>_uninstaller.tus", written by the
// install log) and undoes its entries, the newest first. It removes exactly the recorded
// things and nothing else: a file entry removes that file (or link), a folder entry that
// folder only when it is empty, a registry entry gives its value back what it held before the
// install (or removes a value the install made), a registered library is unregistered; shared
// files stay. Paths are taken as written ('\\' is part of a name); they must be absolute and
// normal, may not be protected folders and, with a confining folder, must lie inside it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

struct UninstallEntry {
  int32_t kind;      // the UninstallKind of the line prefix
  std::string text;  // the text after the prefix
};

// The entries of every run the script holds, in file order, and the numbers of those an
// uninstall has undone already (marked by their line and occurrence, or by their position in
// records of earlier versions; `undoneByPosition` receives the numbers marked only so). False,
// with `error` set, for a file that cannot be read or does not begin with the uninstall head.
bool ReadUninstallScript(const std::string& path, std::string* applicationName,
                         std::vector<UninstallEntry>* entries, std::string* error,
                         std::set<size_t>* undone = nullptr,
                         std::set<size_t>* undoneByPosition = nullptr);

// Undoes the entries of the script, the newest first, marking each in the script as it is
// undone (a run started again after one that was ended goes on where that one stopped), then
// removes the install log beside it, its side record, the script itself and last the folders
// that held it. The script is locked while the uninstall runs: while an install or another
// uninstall of it runs, nothing is done (-1). Only paths below the folders the install
// recorded (without a side record: the folders the script says the install made and its own
// folder, neither protected, or `confine`), and inside `confine` when it is not empty, are
// touched, never through a symbolic link. A file or registry value that changed since the
// install stays ("kept, changed since the install"); a file the install replaced is put back,
// from the newest copy kept of it; what a copy ended by kill -9 left beside its file is
// removed. A record that another user than the one running may change is not run. A record
// that is gone while the folders made for it are left empty (an uninstall ended by a kill after
// it removed the record) has those folders removed (0). Entries
// that cannot be undone are reported on `out` and kept in a rewritten script. Answers the
// number of such entries (0: all undone), or -1 when the script cannot be read or is refused;
// `keptCount` receives the number of entries left in place on purpose.
int RunUninstall(const std::string& scriptPath, const std::string& confine, std::FILE* out,
                 int* keptCount = nullptr);
