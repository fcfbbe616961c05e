// Headless driver for the command dispatcher; built out in full with the command surface.
#include <cstdio>

int main() {
  std::puts("lockmere-cmd: the command surface is not built yet");
  return 1;
}
