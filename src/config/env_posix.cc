/*
 * Environment access through the C library; an unset variable reads as an empty string.
 */
#include <cstdlib>
#include <string>

#include "config/env.h"

namespace quillmoor::config {

std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// The copy adds the terminating null that string_view lacks; the 1 overwrites an existing value.
void SetEnv(const char* name, std::string_view value) {
  ::setenv(name, std::string(value).c_str(), 1);
}

void UnsetEnv(const char* name) { ::unsetenv(name); }

}  // namespace quillmoor::config
