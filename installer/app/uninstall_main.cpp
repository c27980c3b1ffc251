// tevrand-uninstall [--root DIR] SCRIPT.tus
//
// Undoes what an install recorded in its uninstall script, the newest entry first: files the
// install replaced come back, files changed since the install stay. --root puts every
// special folder below DIR (as TEVRAND_ROOT does) and lets nothing outside DIR be removed.
// Exit status 0 when every entry was undone, 1 when some were kept or failed, 2 for a script
// that cannot be read, one owned by another user, or a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/library/foundation_library.h"
#include "installer/job/uninstaller.h"
#include "installer/script/install_paths.h"

int main(int argc, char** argv) {
  std::string root;
  std::string script;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      root = argv[++i];
    } else if (script.empty()) {
      script = argv[i];
    } else {
      script.clear();
      break;
    }
  }
  if (script.empty()) {
    std::fprintf(stderr, "usage: tevrand-uninstall [--root DIR] SCRIPT.tus\n");
    return 2;
  }
  if (!root.empty()) {
    VFoundation::VString normal(root.c_str());
    NormaliseInstallPath(normal);
    root = normal.CString();
    setenv("TEVRAND_ROOT", root.c_str(), 1);
  }
  VFoundation::InitializeLibrary();
  int kept = 0;
  const int failed = RunUninstall(script, root, stdout, &kept);
  VFoundation::UninitializeLibrary(false);
  if (failed < 0) return 2;
  return failed == 0 && kept == 0 ? 0 : 1;
}
