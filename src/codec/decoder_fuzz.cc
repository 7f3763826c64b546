// libFuzzer target: one decoder fed with packets from the fuzzer. Each input is
// split into packets at a 4-byte big-endian length prefix so that the fuzzer can
// also reach incremental packets applied to an existing picture.

#include <cstddef>
#include <cstdint>

#include "codec/decoder.h"

namespace {

// Pictures up to this many pixels only: larger ones are legal, but one small
// tile can fill a gigabyte of picture, which would stall the fuzzer without
// testing anything new.
constexpr size_t kMaxFuzzPixels = 2048 * 2048;

bool Small(quillmoor::base::ByteSpan p) {
  if (p.size() < 6) return true;
  const size_t w = quillmoor::base::LoadBE16(p.data() + 2);
  const size_t h = quillmoor::base::LoadBE16(p.data() + 4);
  return w * h <= kMaxFuzzPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quillmoor::codec::Decoder decoder;
  quillmoor::base::ByteSpan in(data, size);
  for (int i = 0; i < 8 && in.size() >= 4; ++i) {
    const size_t len = quillmoor::base::LoadBE32(in.data());
    in = in.subspan(4);
    const auto packet = in.first(len < in.size() ? len : in.size());
    in = in.subspan(packet.size());
    if (!Small(packet)) continue;
    auto r = decoder.Decode(packet);
    if (r && decoder.Pix().size() != static_cast<size_t>(decoder.W()) * decoder.H() * 4) {
      __builtin_trap();
    }
  }
  return 0;
}
