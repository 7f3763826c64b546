// A program for the self-update tests to replace while it runs: it says "ready"
// on its standard output, then waits until its standard input ends.
#include <cstdio>

int main() {
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
