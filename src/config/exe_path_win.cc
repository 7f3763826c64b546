#include <windows.h>

#include <string>

#include "config/exe_path.h"

namespace quillmoor::config {

base::Result<std::filesystem::path> ExecutablePath() {
  // Long paths can exceed MAX_PATH; grow up to the 32,767-character limit.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::wstring buf(size, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), size);
    if (n == 0) break;
    if (n < size) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
  }
  return base::Fail("caminho do executável desconhecido");
}

}  // namespace quillmoor::config
