/*
 * Terminal input and output for the command-line tool. Every write to standard output takes one
 * mutex, so lines from different threads do not mix, and Fatal flushes standard output under the
 * same lock before writing to standard error. ReadSecret hides echo with a scoped EchoOff when
 * standard input is a terminal, and otherwise reads the next line as it is.
 */
#include "apps/quillmoor/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace quillmoor::cli {
namespace {
// A function-local static is built on first use, so it exists whenever any print runs.
std::mutex& OutMu() {
  static std::mutex mu;
  return mu;
}
// Typed characters are not echoed while this lives (the terminal's own settings
// come back at its end).
class EchoOff {
 public:
#ifdef _WIN32
  EchoOff() : in_(GetStdHandle(STD_INPUT_HANDLE)) {
    saved_ok_ = GetConsoleMode(in_, &saved_) != 0;
    // Only the echo flag is cleared, so line editing and Enter keep working. Restoring happens
    // only if saving the mode worked.
    if (saved_ok_) SetConsoleMode(in_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  ~EchoOff() {
    if (saved_ok_) SetConsoleMode(in_, saved_);
  }

 private:
  HANDLE in_;
  DWORD saved_ = 0;
#else
  EchoOff() {
    saved_ok_ = tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (!saved_ok_) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH discards input not yet read, so keys typed before the prompt do not become part of
    // the secret.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  ~EchoOff() {
    // TCSANOW restores the saved settings at once, even with input pending.
    if (saved_ok_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }

 private:
  termios saved_{};
#endif
  bool saved_ok_ = false;

 public:
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
};

std::optional<std::string> ReadLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  // Drops the carriage return of a CRLF line end, so a password piped with Windows line ends does
  // not carry it.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> ReadSecret(const std::string& prompt) {
  std::optional<std::string> line;
  if (StdinIsTerminal()) {
    {
      EchoOff quiet;
      PrintNoNewline(prompt);  // only once typing is hidden
      line = ReadLine();
    }
    Print("");  // the line end the hidden Enter did not show
  } else {
    line = ReadLine();
  }
  // An empty line counts as no secret, both on a terminal and from a pipe.
  if (!line || line->empty()) return std::nullopt;
  return line;
}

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
  // Reading at most size - 1 bytes into a zeroed buffer keeps a terminating zero even if the name
  // is cut short.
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
