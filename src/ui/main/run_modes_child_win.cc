// Test program: Run in the mode its arguments name ("agent", "tray", "quick";
// none: the full window), for the modes the quick-support program never selects.

#include <string_view>

#include "ui/main/run.h"

int main(int argc, char** argv) {
  bool agent = false, tray = false, quick = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    agent |= a == "agent";
    tray |= a == "tray";
    quick |= a == "quick";
  }
  return quillmoor::ui::Run(false, agent, tray, quick);
}
