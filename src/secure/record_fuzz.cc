// Fuzz target: arbitrary carrier bytes read through a Conn as records.
// Input: one byte that limits how many bytes each carrier read returns (0: no
// limit) and one byte for the reader's buffer size, then the carrier's bytes.
// The Conn opens with a fixed key, so a seed corpus of genuine records reaches
// the paths behind authentication.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "secure/conn.h"
#include "secure/errors.h"
#include "secure/testing_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillmoor;
  if (size < 2) return 0;
  auto carrier = std::make_unique<secure::fakes::ScriptedStream>();
  if (data[0] != 0) carrier->set_max_read(data[0]);
  carrier->AddBytes(base::ByteSpan(data + 2, size - 2));
  std::unique_ptr<base::Stream> raw = std::move(carrier);
  secure::Established est;
  est.recv_key = secure::RecordKey{0x11};
  auto conn = secure::Conn::Create(raw, est).value();

  base::Bytes buf(size_t{data[1]} * 200 + 1);
  size_t total = 0;
  for (int i = 0; i < 100000; ++i) {  // bounded: each read consumes input or fails
    auto n = conn->Read(buf);
    if (n) {
      total += *n;
      if (total > size) std::abort();  // plaintext never exceeds the input
      continue;
    }
    const base::Error e = n.error();
    if (e.Is(secure::ErrFrame) || e.Is(secure::ErrIntegrity)) {
      auto again = conn->Read(buf);  // out of step for good
      if (again || !again.error().Is(e)) std::abort();
    }
    break;
  }
  return 0;
}
