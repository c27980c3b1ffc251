// skingen: writes the images the demo skin and the keyboard view use, and the demo skin.
//
//   skingen FOLDER     writes every image (TGA) and "demo.skin" into FOLDER (made when missing)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "tools/skingen/demo_skin.h"
#include "tools/skingen/images.h"

int main(int argc, char** argv) {
  const char* usage =
      "usage: skingen FOLDER\n"
      "Writes the skin images (TGA) and the demo skin into FOLDER (made when missing).\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
    std::fputs(usage, stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (const skingen::Picture& picture : skingen::DrawAll()) {
    const std::string path = (folder / picture.name).string();
    if (!skingen::WriteTga(picture, path)) {
      std::fprintf(stderr, "skingen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const std::filesystem::path skin = folder / skingen::kDemoSkinName;
  std::ofstream out(skin, std::ios::binary);
  out << skingen::DemoSkin();
  out.close();
  if (!out) {
    std::fprintf(stderr, "skingen: cannot write %s\n", skin.string().c_str());
    return 1;
  }
  return 0;
}
