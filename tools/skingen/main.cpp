// skingen: writes the images the demo skin and the keyboard view use, and the demo skin; and
// the instrument's skin images and XML.
//
//   skingen FOLDER                  every demo image (TGA) and "demo.skin" into FOLDER (made
//                                   when missing)
//   skingen --velmorin FOLDER       the instrument skin's images into FOLDER
//   skingen --velmorin-xml FILE     the instrument's skin XML into FILE
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/skingen/demo_skin.h"
#include "tools/skingen/images.h"
#include "tools/skingen/velmorin_skin.h"

namespace {

bool WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "skingen: cannot write %s\n", path.string().c_str());
  return static_cast<bool>(out);
}

bool WritePictures(const std::filesystem::path& folder,
                   const std::vector<skingen::Picture>& pictures) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (const skingen::Picture& picture : pictures) {
    const std::string path = (folder / picture.name).string();
    if (!skingen::WriteTga(picture, path)) {
      std::fprintf(stderr, "skingen: cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--velmorin") {
    return WritePictures(argv[2], skingen::DrawVelmorinImages()) ? 0 : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--velmorin-xml") {
    return WriteText(argv[2], skingen::VelmorinSkinXml()) ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: skingen FOLDER | --velmorin FOLDER | --velmorin-xml FILE\n");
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
