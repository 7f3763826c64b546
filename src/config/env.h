#pragma once
// Environment variables as UTF-8 text.
//
// Threads: reading is safe from any thread as long as nobody changes the
// environment at the same time; SetEnv/UnsetEnv are for start-up and tests.

#include <string>
#include <string_view>

namespace quillmoor::config {

// The variable's value; empty when it is unset.
std::string GetEnv(const char* name);

void SetEnv(const char* name, std::string_view value);
void UnsetEnv(const char* name);

}  // namespace quillmoor::config
