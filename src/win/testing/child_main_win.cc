// The second process of the toolkit's process tests.
//   win_test_child hold NAME EVENT MS   takes the single-instance lock NAME, sets the
//                                       named event EVENT, keeps the lock MS ms, exits 0
//                                       (3 when the lock was not had)
//   win_test_child fault                a handler reads address 0 after the fault
//                                       filter is installed; the panic report goes to
//                                       stdout
//   win_test_child throw                a handler throws a C++ exception; the process
//                                       reports it and carries on (exit 0)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "win/window.h"

namespace win = quillmoor::win;

namespace {

constexpr UINT kFaultNow = WM_APP + 10;

void PrintPanic(const std::string& fault, const std::string& trace) {
  std::printf("PANIC %s\nTRACE\n%s", fault.c_str(), trace.c_str());
  std::fflush(stdout);
}

int Hold(const char* name, const char* event, int ms) {
  if (!win::SingleInstance(name, std::chrono::milliseconds(0))) return 3;
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, win::Str(event).c_str());
  if (ready != nullptr) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 0;
}

// A window whose handler faults the way `fault` says when sent kFaultNow.
int FaultInHandler(bool structured) {
  win::SetOnPanic(PrintPanic);
  if (structured) win::InstallFaultFilter();
  win::RegisterClass("QuillmoorTestChild", nullptr, nullptr);
  HWND w = win::CreateWindow(
      0, "QuillmoorTestChild", "child", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
      [structured](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != kFaultNow) return std::nullopt;
        if (structured) {
          volatile std::uintptr_t address = 0;
          return *reinterpret_cast<volatile int*>(address);
        }
        throw std::runtime_error("handler failed");
      });
  if (w == nullptr) return 4;
  const LRESULT r = SendMessageW(w, kFaultNow, 0, 0);
  std::printf("SURVIVED %lld\n", static_cast<long long>(r));
  std::fflush(stdout);
  DestroyWindow(w);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold" && argc == 5) return Hold(argv[2], argv[3], std::atoi(argv[4]));
  if (mode == "fault") return FaultInHandler(true);
  if (mode == "throw") return FaultInHandler(false);
  std::fprintf(stderr, "usage: win_test_child hold NAME EVENT MS | fault | throw\n");
  return 2;
}
