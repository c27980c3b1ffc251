// The project's main job until the instrument plays: a demonstration of what is built,
// one section per area.
#include <cstdio>

int main() {
  std::printf("Velmorin demo\n");
  return 0;
}
