#pragma once
// Functions that only newer Windows versions have, looked up by name in their
// DLL at first use and remembered. Absent functions come back null; callers fall
// back.

#include <functional>
#include <string>

namespace quillmoor::win {

// Finds `function` in `module` ("user32.dll"); null when absent.
using SysResolver = std::function<void*(const std::string& module, const std::string& function)>;

void* SysFunction(const char* module, const char* function);

template <typename Fn>
Fn Sys(const char* module, const char* function) {
  return reinterpret_cast<Fn>(SysFunction(module, function));
}

// Tests: answers every later look-up through `resolver` (empty: the system's
// loader again) and forgets what was looked up before.
void SetSysResolverForTesting(SysResolver resolver);

}  // namespace quillmoor::win
