// tevrand-uninstall [--root DIR] SCRIPT.tus
//
// Undoes what an install recorded in its uninstall script, the newest entry first: files the
// install replaced come back, files changed since the install stay. --root puts every
// special folder below DIR (as TEVRAND_ROOT does) and lets nothing outside DIR be removed.
// Exit status 0 when every entry was undone, 1 when some were kept or failed, 2 for a script
// that cannot be read, one owned by another user, or a wrong command line. --help prints the
// usage.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/library/foundation_library.h"
#include "installer/job/exit_log.h"
#include "installer/job/uninstaller.h"
#include "installer/script/install_paths.h"

namespace {

constexpr const char* kUsage =
    "usage: tevrand-uninstall [--root DIR] SCRIPT.tus\n"
    "\n"
    "Undoes what an install recorded in its uninstall script, the newest entry first: files\n"
    "the install replaced come back, files changed since the install stay.\n"
    "\n"
    "  --root DIR  put every special folder below DIR and remove nothing outside it\n"
    "  --help      print this text\n"
    "\n"
    "Exit status: 0 when every entry was undone, 1 when some were kept or failed, 2 for a\n"
    "script that cannot be read, one owned by another user, or a wrong command line.\n";

}  // namespace

int main(int argc, char** argv) {
  // A closed output (`| head -1`) ends no uninstall half way: the exit status still tells
  // whether anything was kept or failed, and a failed entry stays in the record.
  std::signal(SIGPIPE, SIG_IGN);
  std::string root;
  std::string script;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      root = argv[++i];
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "tevrand-uninstall: unknown option %s\n", argv[i]);
      script.clear();
      break;
    } else if (script.empty()) {
      script = argv[i];
    } else {
      script.clear();
      break;
    }
  }
  if (script.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The root by its real path, as the install takes it: given through a link or not, the
  // record's paths are found in it.
  if (!root.empty()) {
    root = RealFolderPath(root);
    setenv("TEVRAND_ROOT", root.c_str(), 1);
  }
  // The record's folder (its log's, which the install made) is known by its absolute path: a
  // path relative to the working folder is made absolute first, and one through another
  // spelling of the root is named from the root, as the install named it.
  {
    VFoundation::VString normal(script.c_str());
    if (NormaliseInstallPath(normal)) script = SpelledFromRoot(normal.CString(), root);
  }
  VFoundation::InitializeLibrary();
  int kept = 0;
  const int failed = RunUninstall(script, root, stdout, &kept);
  // The framework's shut-down report is of no use to the user: it is dropped.
  SendExitLogTo("");
  VFoundation::UninitializeLibrary(false);
  if (failed < 0) return 2;
  return failed == 0 && kept == 0 ? 0 : 1;
}
