/*
 * Starts processes for tests with no console window. RunProcess gives the child one inheritable
 * pipe for both stdout and stderr. It polls every 10 ms and drains the pipe without blocking until
 * the process exits or the deadline passes, then terminates it. Child keeps only the process
 * handle and ends the process on destruction if it still runs.
 */
#include <algorithm>
#include <utility>

#include "base/win/wide.h"
#include "win/testing/child_process.h"
#include "win/window.h"

namespace quillmoor::win::testing {
namespace {

HANDLE Launch(std::string_view command_line, HANDLE output) {
  std::wstring cmd = Str(command_line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (output != nullptr) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = output;
    si.hStdError = output;
    // Only when redirecting; stdin is this process's own.
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION pi{};
  // Handles are inherited only when output is redirected, so a Child started without a pipe
  // inherits none.
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, output != nullptr, CREATE_NO_WINDOW,
                      nullptr, nullptr, &si, &pi)) {
    return nullptr;
  }
  // Only the process handle is needed; the thread handle is closed at once.
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// Reads what the pipe holds now without waiting: a grandchild that inherited the
// write end may keep the pipe open after the child has gone.
void Drain(HANDLE pipe, std::string& out) {
  char buf[4096];
  DWORD available = 0;
  // Stops as soon as the pipe holds nothing, or the peek fails, so it never blocks on a pipe
  // another process keeps open.
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    DWORD n = 0;
    // Reads at most min(available, 4096) bytes per call.
    if (!ReadFile(pipe, buf, std::min<DWORD>(available, sizeof buf), &n, nullptr) || n == 0) return;
    out.append(buf, n);
  }
}

}  // namespace

std::optional<ProcessResult> RunProcess(std::string_view command_line,
                                        std::chrono::milliseconds limit) {
  // Inheritable, so the child gets the write end.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &sa, 1 << 16)) return std::nullopt;
  // The read end stays in this process only.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  HANDLE process = Launch(command_line, write);
  // This process keeps only the read end; the child holds its own copy of the write end.
  CloseHandle(write);
  if (process == nullptr) {
    CloseHandle(read);
    return std::nullopt;
  }
  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = false;
  while (!ended) {
    // Waits 10 ms per pass; draining every pass keeps the 64 KiB pipe from filling and blocking
    // the child's writes.
    ended = WaitForSingleObject(process, 10) == WAIT_OBJECT_0;
    Drain(read, result.output);
    if (!ended && std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      TerminateProcess(process, 1);
      // Gives the terminated process up to 5 s to end before the last drain.
      WaitForSingleObject(process, 5000);
      Drain(read, result.output);
      ended = true;
    }
  }
  // After a time-out the code is normally the 1 passed to TerminateProcess.
  GetExitCodeProcess(process, &result.exit_code);
  CloseHandle(process);
  CloseHandle(read);
  return result;
}

std::optional<Child> Child::Start(std::string_view command_line) {
  HANDLE process = Launch(command_line, nullptr);
  if (process == nullptr) return std::nullopt;
  return Child(process);
}

// The moved-from Child holds null, so its destructor neither terminates nor closes anything.
Child::Child(Child&& other) noexcept : process_(std::exchange(other.process_, nullptr)) {}

Child::~Child() {
  if (process_ == nullptr) return;
  // A zero-time wait checks for exit; a process still running is ended with code 1.
  if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
  CloseHandle(process_);
}

std::optional<DWORD> Child::Wait(std::chrono::milliseconds limit) {
  // The limit is passed as a DWORD count of milliseconds; both a time-out and a failed wait give
  // no code.
  if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

std::string BesideThisProgram(std::string_view file_name) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  // Keeps the trailing separator; with no separator, npos + 1 wraps to 0 and the directory becomes
  // empty.
  dir.resize(dir.find_last_of(L"\\/") + 1);
  return base::win::Narrow(dir) + std::string(file_name);
}

}  // namespace quillmoor::win::testing
