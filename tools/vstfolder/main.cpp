// vstfolder: prints the VST plug-in folder that `make install` installs into: the value
// "VstPluginsPath" stored under the registry key "Software\Vst" when there is one, else
// ~/.vst. Exit status 1 when neither can be known (no home folder).
#include <cstdio>
#include <cstring>
#include <string>

#include "app/registry.h"
#include "foundation/library/foundation_library.h"
#include "platform/folders.h"

int main(int argc, char** argv) {
  const char* usage =
      "usage: vstfolder\n"
      "Prints the VST plug-in folder: the stored \"VstPluginsPath\" of the registry key "
      "Software\\Vst, else ~/.vst.\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc != 1) {
    std::fputs(usage, stderr);
    return 2;
  }
  VFoundation::InitializeLibrary();
  std::string folder;
  {
    VFoundation::VObjectRef<VApplication::VRegistry> key;
    key.Attach(new VApplication::VRegistry("Software\\Vst"));
    folder = key->GetString("VstPluginsPath", "").CString();
  }
  if (folder.empty()) {
    const std::string home = platform::FolderPath(platform::Folder::kProfile);
    if (!home.empty()) folder = home + "/.vst";
  }
  if (folder.empty()) {
    std::fprintf(stderr, "vstfolder: no VST folder is set and there is no home folder\n");
    return 1;
  }
  std::printf("%s\n", folder.c_str());
  return 0;
}
