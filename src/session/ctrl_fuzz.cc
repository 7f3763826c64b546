// Arbitrary control lines from a peer: decoding must fail cleanly or succeed, and
// whatever decodes must encode again.
#include <cstddef>
#include <cstdint>

#include "session/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillmoor::session;
  auto c = DecodeCtrl({reinterpret_cast<const char*>(data), size});
  if (c) (void)EncodeCtrl(*c);
  if (size >= kPointerSize) (void)DecodePointer({data, size});
  return 0;
}
