/*
 * The Windows half of stack traces. CaptureStackBackTrace collects the return addresses.
 * GetModuleHandleExW finds the module holding each address and GetModuleFileNameW its path, so a
 * frame is named by the module's file name and its offset from the module handle, which is the
 * module's base address.
 */
#include <windows.h>

#include <string_view>

#include "base/stack_trace.h"
#include "base/stack_trace_frames.h"
#include "base/win/wide.h"

namespace quillmoor::base {

size_t CaptureFrames(std::span<uintptr_t, kMaxStackFrames> frames) {
  void* raw[kMaxStackFrames];
  // No frames are skipped, so the innermost address lies in this function.
  const USHORT n = CaptureStackBackTrace(0, static_cast<DWORD>(kMaxStackFrames), raw, nullptr);
  for (USHORT i = 0; i < n; ++i) frames[i] = reinterpret_cast<uintptr_t>(raw[i]);
  return n;
}

std::string CodeAddressText(uintptr_t address) {
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH];
  DWORD length = 0;
  // FROM_ADDRESS treats the pointer as an address inside the module. UNCHANGED_REFCOUNT leaves the
  // module's reference count alone, so nothing has to be freed. A zero length means
  // GetModuleFileNameW failed.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(address), &module) ||
      (length = GetModuleFileNameW(module, path, MAX_PATH)) == 0) {
    return FormatCodeAddress({}, 0, address);
  }
  std::wstring_view name(path, length);
  // Windows paths may use either separator, so both are searched.
  if (const size_t slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos) {
    name.remove_prefix(slash + 1);
  }
  return FormatCodeAddress(win::Narrow(name), reinterpret_cast<uintptr_t>(module), address);
}

}  // namespace quillmoor::base
