/*
 * Environment access through the wide-character Windows calls, converting names and values between
 * UTF-8 and UTF-16.
 */
#include <windows.h>

#include <string>

#include "base/win/wide.h"
#include "config/env.h"

namespace quillmoor::config {

using base::win::Narrow;
using base::win::Wide;

std::string GetEnv(const char* name) {
  const std::wstring wname = Wide(name);
  // The value may change between the two calls; retry a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD need = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (need == 0) return {};  // unset (or empty)
    std::wstring value(need, L'\0');
    const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), need);
    // Success returns the length without the null, which is below need; otherwise the value grew
    // in between and the loop asks again.
    if (got < need) {
      value.resize(got);
      return Narrow(value);
    }
  }
  // After four reads that each found a longer value, the variable reads as unset.
  return {};
}

void SetEnv(const char* name, std::string_view value) {
  SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
}

// A null value removes the variable.
void UnsetEnv(const char* name) { SetEnvironmentVariableW(Wide(name).c_str(), nullptr); }

}  // namespace quillmoor::config
