// pattern_window X Y W H SECONDS: shows the test picture (red left half, green
// right half, a blue 20 × 20 square at (10, 10)) at X,Y and prints, one line
// each, "pronto" once it is shown, then "clique CX CY" for every left button press
// (client coordinates) and "tecla SCAN" (hex) for every key press, until SECONDS
// pass. For end-to-end tests of a host serving the real screen.

#include <cstdio>
#include <cstdlib>

#include "platform/win/test_window.h"

namespace t = quillmoor::platform::win::testing;

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "uso: pattern_window X Y W H SEGUNDOS\n");
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), w = std::atoi(argv[3]),
            h = std::atoi(argv[4]), seconds = std::atoi(argv[5]);
  if (!t::HaveDisplay()) {
    std::fprintf(stderr, "pattern_window: sem tela\n");
    return 1;
  }
  t::TestWindow win(x, y, w, h);
  if (!win.Ok()) {
    std::fprintf(stderr, "pattern_window: janela não criada\n");
    return 1;
  }
  win.Activate();
  std::printf("pronto\n");
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  size_t reported = 0;
  while (std::chrono::steady_clock::now() < end) {
    Sleep(50);
    const std::vector<t::SeenMessage> seen = win.Messages();
    for (; reported < seen.size(); ++reported) {
      const t::SeenMessage& m = seen[reported];
      if (m.msg == WM_LBUTTONDOWN) std::printf("clique %d %d\n", m.x, m.y);
      if (m.msg == WM_KEYDOWN) std::printf("tecla %02X\n", m.scan);
    }
    std::fflush(stdout);
  }
  return 0;
}
