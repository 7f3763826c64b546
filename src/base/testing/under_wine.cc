/*
 * Detects Wine by looking up wine_get_version, an export of Wine's ntdll.
 */
#include "base/testing/under_wine.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace quillmoor::base::testing {

bool UnderWine() {
#ifdef _WIN32
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace quillmoor::base::testing
