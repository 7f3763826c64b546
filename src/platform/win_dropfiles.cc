/*
 * Builds the byte blocks for a CF_HDROP file list and a copy drop effect, writing every value
 * little-endian byte by byte, so the result is the same on any host.
 */
#include "platform/win_dropfiles.h"

#include "base/utf16.h"

namespace quillmoor::platform {

const base::Error ErrInvalidArgument = base::Error::Fixed("argumento inválido");

namespace {

void PutLE32(base::Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutLE16(base::Bytes& out, char16_t u) {
  out.push_back(static_cast<uint8_t>(u & 0xFF));
  out.push_back(static_cast<uint8_t>(u >> 8));
}

}  // namespace

base::Result<base::Bytes> DropFilesBlock(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    // Paths are checked before anything is written, since a NUL would end a path early in the
    // zero-separated list.
    if (base::ContainsNul(p)) return base::Fail(ErrInvalidArgument);
  }
  base::Bytes out;
  PutLE32(out, kDropFilesHeaderSize);  // offset of the list
  PutLE32(out, 0);                     // drop point x
  PutLE32(out, 0);                     // drop point y
  PutLE32(out, 0);                     // non-client
  PutLE32(out, 1);                     // wide characters
  for (const auto& p : paths) {
    for (char16_t u : base::Utf8ToUtf16(p)) PutLE16(out, u);
    PutLE16(out, 0);
  }
  // For {"a"}: 20 header bytes, then 'a', its zero unit and this final zero, 26 bytes in all; an
  // empty list gives 22.
  PutLE16(out, 0);
  return out;
}

base::Bytes DropEffectCopyBlock() {
  base::Bytes out;
  PutLE32(out, kDropEffectCopy);
  return out;
}

}  // namespace quillmoor::platform
