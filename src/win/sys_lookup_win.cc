/*
 * Resolves system functions by module and function name on first request and keeps every answer,
 * null ones included, in one process-wide map guarded by a mutex. A resolver set for tests
 * replaces the system loader, and setting it also empties the map, so the next request for each
 * name is resolved again.
 */
#include "win/sys_lookup.h"

#include <map>
#include <mutex>
#include <utility>

#include "base/win/wide.h"
#include "win/win32.h"

namespace quillmoor::win {
namespace {

// Uses the module when it is already loaded and calls LoadLibraryW only when it is not; nothing
// here frees a library it loaded.
void* LoadByName(const std::string& module, const std::string& function) {
  const std::wstring wide = base::win::Wide(module);
  HMODULE m = GetModuleHandleW(wide.c_str());
  if (m == nullptr) m = LoadLibraryW(wide.c_str());
  if (m == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(m, function.c_str()));
}

struct Lookups {
  std::mutex mu;
  SysResolver resolver;
  std::map<std::pair<std::string, std::string>, void*> found;
};

Lookups& State() {
  // A function-local static, so its construction on first use is thread-safe and every caller
  // shares the same mutex, resolver and map.
  static Lookups state;
  return state;
}

}  // namespace

void* SysFunction(const char* module, const char* function) {
  Lookups& s = State();
  std::lock_guard lock(s.mu);
  auto key = std::make_pair(std::string(module), std::string(function));
  if (auto it = s.found.find(key); it != s.found.end()) return it->second;
  // An empty resolver means the system loader; a non-empty one is asked instead and is never mixed
  // with the loader.
  void* fn = s.resolver ? s.resolver(key.first, key.second) : LoadByName(key.first, key.second);
  // A null result is stored too, so an absent function is looked up only once until the resolver
  // is replaced.
  s.found.emplace(std::move(key), fn);
  return fn;
}

void SetSysResolverForTesting(SysResolver resolver) {
  Lookups& s = State();
  std::lock_guard lock(s.mu);
  s.resolver = std::move(resolver);
  s.found.clear();
}

}  // namespace quillmoor::win
