// kitgen: writes generated kit-piece content for the kit-piece install's run and benchmark
// (the install script that installs it is examples/kit-install/InstallScript.tis).
//
//   kitgen [--small] FOLDER
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/kitgen/kitgen.h"

namespace {

// Hands `status` back so that main can print and return in one statement: 0 on stdout for
// requested help, 2 on stderr for a wrong command line.
int Usage(std::FILE* stream, int status) {
  std::fprintf(stream,
               "usage: kitgen [--small] [--] FOLDER\n"
               "Writes generated kit-piece content into FOLDER: category folders of kit pieces,\n"
               "each with its Info.txt, a Photo.tga and velocity folders of Ploven streams. The\n"
               "install script for it is examples/kit-install/InstallScript.tis.\n"
               "  --small  a small kit (for tests) instead of the full-size one\n");
  return status;
}

}  // namespace

// Arguments are read left to right, so --small may also follow the folder, and the first help
// request or error ends the run before anything is written. Exit status 1 is kept for content that
// could not be written.
int main(int argc, char* argv[]) {
  bool small = false;
  const char* folder = nullptr;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    // Only the first "--" ends the options; after it, even "--small" is taken as the folder's
    // name. A lone "-" counts as a folder too.
    if (!optionsEnd && std::strcmp(argv[i], "--") == 0) {
      optionsEnd = true;
    } else if (!optionsEnd &&
               (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)) {
      return Usage(stdout, 0);
    } else if (!optionsEnd && std::strcmp(argv[i], "--small") == 0) {
      small = true;
    } else if (!optionsEnd && argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "kitgen: unknown option %s\n", argv[i]);
      return Usage(stderr, 2);
    } else if (folder != nullptr) {
      std::fprintf(stderr, "kitgen: one folder only\n");
      return Usage(stderr, 2);
    } else {
      folder = argv[i];
    }
  }
  if (folder == nullptr) return Usage(stderr, 2);
  uint64_t bytes = 0;
  if (!kitgen::WriteKitContent(folder, small ? kitgen::SmallShape() : kitgen::RealShape(),
                               &bytes)) {
    return 1;
  }
  // A megabyte here is 1048576 bytes.
  std::printf("kitgen: %s holds %.1f MB of decoded audio\n", folder, bytes / 1048576.0);
  return 0;
}
