#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "base/stack_trace.h"
#include "base/win/wide.h"

namespace quillmoor::base {
namespace {

// "module+0xoffset" of a code address; the bare address when no module holds it.
std::string FrameText(void* address) {
  char buf[32];
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH];
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(address), &module) &&
      GetModuleFileNameW(module, path, MAX_PATH) > 0) {
    const auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module);
    std::snprintf(buf, sizeof buf, "+0x%llx", static_cast<unsigned long long>(offset));
    return win::Narrow(std::filesystem::path(path).filename().native()) + buf;
  }
  std::snprintf(buf, sizeof buf, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  return buf;
}

}  // namespace

std::string CurrentStackTrace() {
  void* frames[64];
  const USHORT n = CaptureStackBackTrace(0, 64, frames, nullptr);
  std::string out;
  for (USHORT i = 0; i < n; ++i) {
    out.append(FrameText(frames[i])).append("\n");
  }
  return out;
}

}  // namespace quillmoor::base
