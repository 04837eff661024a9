// corvix: the desktop program. Until its window lands it reports what it is.
#include <cstdio>

int main() {
  std::printf("corvix %s\n", CORVIX_VERSION);
  std::printf("The desktop window is not available yet; the record engine and its tests are.\n");
  return 0;
}
