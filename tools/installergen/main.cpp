// installergen: writes the installer window's images (buttons, background, stage marks, check
// boxes) as TGA files into a folder.
//
//   installergen FOLDER    every image into FOLDER (made when missing)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/installergen/installer_images.h"

int main(int argc, char** argv) {
  const char* usage =
      "usage: installergen FOLDER\n"
      "Writes the installer window's images (TGA) into FOLDER (made when missing): its\n"
      "buttons, background, stage marks and check boxes.\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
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
  return 0;
}
