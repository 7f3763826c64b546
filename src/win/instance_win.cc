// The single-instance lock: a named mutex held for the life of the process.

#include <thread>

#include "win/window.h"

namespace quillmoor::win {
namespace {

constexpr auto kRetry = std::chrono::milliseconds(250);

enum class Attempt { kHeld, kOtherHolds };

Attempt TryLock(const std::wstring& name) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  const DWORD error = GetLastError();
  if (mutex != nullptr) {
    if (error != ERROR_ALREADY_EXISTS) return Attempt::kHeld;  // kept open: the lock
    CloseHandle(mutex);
    return Attempt::kOtherHolds;
  }
  // A mutex of another security context; any other failure runs without the lock.
  return error == ERROR_ACCESS_DENIED ? Attempt::kOtherHolds : Attempt::kHeld;
}

}  // namespace

bool SingleInstance(std::string_view name, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const std::wstring wide = Str(name);
  while (TryLock(wide) == Attempt::kOtherHolds) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kRetry);
  }
  return true;
}

}  // namespace quillmoor::win
