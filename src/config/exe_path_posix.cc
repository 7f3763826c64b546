/*
 * Reads the executable's path from the /proc/self/exe symbolic link; a failed read becomes an
 * error carrying the system's message.
 */
#include <system_error>

#include "config/exe_path.h"

namespace quillmoor::config {

base::Result<std::filesystem::path> ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::Fail("caminho do executável desconhecido: " + ec.message());
  return p;
}

}  // namespace quillmoor::config
