// installergen: writes the installer window's images (buttons, background, stage marks, check
// boxes) as TGA files into a folder.
//
//   installergen FOLDER [ICON]   every image into FOLDER (made when missing); with ICON, the
//                                window's icon into that file as well
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/installergen/installer_images.h"

int main(int argc, char** argv) {
  const char* usage =
      "usage: installergen FOLDER [ICON]\n"
      "Writes the installer window's images (TGA) into FOLDER (made when missing): its\n"
      "buttons, background, stage marks and check boxes; with ICON, the window's icon\n"
      "into that file (an icon file).\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc < 2 || argc > 3 || argv[1][0] == '-' || (argc == 3 && argv[2][0] == '-')) {
    std::fputs(usage, stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (const skingen::Picture& picture : installergen::DrawInstallerImages()) {
    const std::string path = (folder / picture.name).string();
    if (!skingen::WriteTga(picture, path)) {
      std::fprintf(stderr, "installergen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  if (argc == 3 && !installergen::WriteIco(installergen::DrawWindowIcon(), argv[2])) {
    std::fprintf(stderr, "installergen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
