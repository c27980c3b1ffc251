// The project's main job until the instrument plays: a demonstration of what is built,
// one section per area.
#include <cstdio>

void DemoObjectCore();
void DemoFoundationIO();

int main() {
  std::printf("Velmorin demo\n\n");
  DemoObjectCore();
  DemoFoundationIO();
  return 0;
}
