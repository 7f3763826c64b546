#pragma once
// Running another program from a test and reading what it printed.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "win/win32.h"

namespace quillmoor::win::testing {

struct ProcessResult {
  DWORD exit_code = 0;
  bool timed_out = false;  // it was ended after the time limit
  std::string output;      // stdout and stderr together
};

// Runs `command_line` (UTF-8; the program's path first) with no window, waits up
// to `limit`, ends it when it runs longer. Nothing when it could not start.
std::optional<ProcessResult> RunProcess(std::string_view command_line,
                                        std::chrono::milliseconds limit);

// A started process that the test waits for later.
class Child {
 public:
  static std::optional<Child> Start(std::string_view command_line);
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();  // ends the process if it still runs

  // Waits up to `limit` for the exit; its code, or nothing on time-out.
  std::optional<DWORD> Wait(std::chrono::milliseconds limit);

 private:
  explicit Child(HANDLE process) : process_(process) {}
  HANDLE process_ = nullptr;
};

// The full path of a program built beside the running test.
std::string BesideThisProgram(std::string_view file_name);

}  // namespace quillmoor::win::testing
