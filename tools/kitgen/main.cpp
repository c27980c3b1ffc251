// kitgen: writes generated kit-piece content (and an install script for it) for the
// kit-piece install's run and benchmark.
//
//   kitgen [--small] FOLDER
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/kitgen/kitgen.h"

int main(int argc, char* argv[]) {
  bool small = false;
  const char* folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--small") == 0) {
      small = true;
    } else {
      folder = argv[i];
    }
  }
  if (folder == nullptr) {
    std::fprintf(stderr, "usage: kitgen [--small] FOLDER\n");
    return 2;
  }
  uint64_t bytes = 0;
  if (!kitgen::WriteKitContent(folder, small ? kitgen::SmallShape() : kitgen::RealShape(),
                               &bytes)) {
    return 1;
  }
  std::printf("kitgen: %s holds %.1f MB of decoded audio\n", folder, bytes / 1048576.0);
  return 0;
}
