// The project's main job until the instrument plays: a demonstration of what is built,
// one section per area. The foundation is started first and shut down fully last, so the
// run ends with the class table and the leak report.
#include <cstdio>

#include "foundation/library/foundation_library.h"

void DemoObjectCore();
void DemoFoundationIO();
void DemoFoundationServices();

int main() {
  std::printf("Velmorin demo\n\n");
  VFoundation::InitializeLibrary();
  DemoObjectCore();
  DemoFoundationIO();
  DemoFoundationServices();
  std::printf("\n== Shutting the foundation down (class table of live classes, leak report)\n");
  std::fflush(stdout);
  VFoundation::UninitializeLibrary(true);
  std::printf("Shutdown complete.\n");
  return 0;
}
