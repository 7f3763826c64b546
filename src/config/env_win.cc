#include <windows.h>

#include <string>

#include "config/env.h"
#include "config/utf16_win.h"

namespace quillmoor::config {

std::string GetEnv(const char* name) {
  const std::wstring wname = Widen(name);
  // The value may change between the two calls; retry a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD need = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (need == 0) return {};  // unset (or empty)
    std::wstring value(need, L'\0');
    const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), need);
    if (got < need) {
      value.resize(got);
      return Narrow(value);
    }
  }
  return {};
}

void SetEnv(const char* name, std::string_view value) {
  SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
}

void UnsetEnv(const char* name) { SetEnvironmentVariableW(Widen(name).c_str(), nullptr); }

}  // namespace quillmoor::config
