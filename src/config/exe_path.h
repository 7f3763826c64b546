#pragma once
// The path of the running executable.

#include <filesystem>

#include "base/error.h"

namespace quillmoor::config {

// Absolute path of the running program's executable file. Safe from any thread.
base::Result<std::filesystem::path> ExecutablePath();

}  // namespace quillmoor::config
