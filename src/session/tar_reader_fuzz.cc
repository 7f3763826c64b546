// Arbitrary bytes as a tar stream from a peer: the reader must end with a clean
// error or the end marker, every entry it yields must have a size of at least 0
// and a time in the ustar span, and must survive being written and read back
// unchanged. The names are checked and cleaned as the extractor does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "proto/mem_stream_testing.h"
#include "session/file_names.h"
#include "session/tar_format.h"
#include "session/tar_reader.h"

namespace {

using namespace quillmoor;
using session::TarHeader;

// The header as written by the encoder and read back by a fresh reader.
void CheckRoundTrip(const TarHeader& h) {
  proto::testing::MemStream in(session::EncodeTarHeader(h));
  session::TarReader r(in);
  auto again = r.Next();
  if (!again || !*again) __builtin_trap();
  const TarHeader& g = **again;
  if (g.name != h.name || g.size != h.size || g.mtime != h.mtime || g.type != h.type) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the stream hands out its bytes.
  const size_t chunk = size_t{data[0]} * 7 + 1;
  proto::testing::MemStream in(base::ByteSpan(data + 1, size - 1), chunk);
  session::TarReader r(in);
  uint8_t buf[4096];
  for (int entries = 0; entries < 256; ++entries) {
    auto next = r.Next();
    if (!next || !*next) break;
    const TarHeader& h = **next;
    if (h.size < 0 || h.mtime < session::kMinTarTime || h.mtime > session::kMaxTarTime) {
      __builtin_trap();
    }
    if (auto parts = session::ArchiveNameElements(h.name)) {
      for (const std::string& p : *parts) (void)session::SafeName(p);
    }
    CheckRoundTrip(h);
    for (;;) {  // the data; it ends where the input does at the latest
      auto n = r.Read(buf);
      if (!n || *n == 0) break;
    }
  }
  return 0;
}
