// skingen: writes the images the demo skin and the keyboard view use, and the demo skin.
//
//   skingen FOLDER     writes every image (TGA) and "demo.skin" into FOLDER (made when missing)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "tools/skingen/demo_skin.h"
#include "tools/skingen/images.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: skingen FOLDER\n");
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
