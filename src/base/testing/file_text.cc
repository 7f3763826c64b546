/*
 * Reads and writes whole files in binary mode, so bytes pass through unchanged; a file that cannot
 * be opened reads as empty.
 */
#include "base/testing/file_text.h"

#include <fstream>
#include <iterator>

namespace quillmoor::base::testing {

std::string ReadFileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFileText(const std::filesystem::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Open or write failures leave the stream failed, which flush then reports.
  return static_cast<bool>(out.flush());
}

}  // namespace quillmoor::base::testing
