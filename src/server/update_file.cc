#include "server/update_file.h"

#include <fstream>
#include <vector>

#include "crypto/sha256.h"

namespace quillmoor::server {

base::Result<UpdateFile> LoadUpdateFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Fail("arquivo de atualização ilegível: " + path);
  crypto::Sha256Hasher hasher;
  std::vector<char> buf(1 << 16);
  int64_t size = 0;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = in.gcount();
    if (n <= 0) break;
    hasher.Update({reinterpret_cast<const uint8_t*>(buf.data()), static_cast<size_t>(n)});
    size += n;
  }
  if (in.bad()) return base::Fail("erro ao ler o arquivo de atualização: " + path);
  if (size == 0) return base::Fail("arquivo de atualização vazio: " + path);
  const auto digest = hasher.Final();
  return UpdateFile{path, base::HexEncode(digest), size};
}

}  // namespace quillmoor::server
