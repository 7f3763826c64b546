#include "apps/quillmoor/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quillmoor::cli {
namespace {
std::mutex& OutMu() {
  static std::mutex mu;
  return mu;
}
}  // namespace

void Print(const std::string& line) {
  std::lock_guard lock(OutMu());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintNoNewline(const std::string& text) {
  std::lock_guard lock(OutMu());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int Fatal(const base::Error& e) {
  std::lock_guard lock(OutMu());
  std::fflush(stdout);
  std::fprintf(stderr, "quillmoor: %s\n", e.Text().c_str());
  return 1;
}

bool StdinIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdin)) != 0;
#else
  return isatty(STDIN_FILENO) == 1;
#endif
}

std::string LocalComputerName() {
#ifdef _WIN32
  const char* name = std::getenv("COMPUTERNAME");
  return name ? name : "";
#else
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
#endif
}

void PrepareConsole() {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
#endif
}

}  // namespace quillmoor::cli
