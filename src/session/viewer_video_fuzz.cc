// libFuzzer target: arbitrary bytes from the host as the viewer's video stream.
// Each packet must be skipped, reported as a pointer, decoded into the picture or
// acknowledged as a failure that asks for a complete image: no crash, no hang,
// and memory bounded by the packet limit.
//
// First input byte: how many bytes each read hands out (1 to 256), so that
// packets are cut at every offset; the rest is the stream.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/bytes.h"
#include "codec/decoder.h"
#include "proto/mem_stream_testing.h"
#include "session/records.h"
#include "session/viewer_video.h"

namespace {

// Pictures up to this many pixels only: larger ones are legal, but one small tile
// can fill a gigabyte of picture, which stalls the fuzzer without testing anything
// new (the decoder's own target has the same bound).
constexpr size_t kMaxFuzzPixels = 2048 * 2048;

// False when a frame packet of the stream declares a larger picture. Walks the
// 4-byte length prefixes as the viewer does; a cut-off tail is left to the viewer.
bool SmallPictures(const uint8_t* p, size_t n) {
  using namespace quillmoor;
  while (n >= 4) {
    const size_t len = base::LoadBE32(p);
    p += 4;
    n -= 4;
    const size_t have = len < n ? len : n;
    if (have >= 6 && p[0] == session::kFramePacket &&
        size_t{base::LoadBE16(p + 2)} * base::LoadBE16(p + 4) > kMaxFuzzPixels) {
      return false;
    }
    p += have;
    n -= have;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillmoor;
  if (size == 0 || !SmallPictures(data + 1, size - 1)) return 0;
  proto::testing::MemStream video(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                                  size_t{data[0]} + 1);
  std::mutex frame_mu;
  codec::Decoder dec;
  uint32_t frames = 0;
  uint32_t keys = 0;
  session::ViewerCallbacks cb;
  cb.OnFrame = [&](const std::vector<codec::Rect>& rects, bool) {
    ++frames;
    for (const codec::Rect& r : rects) {
      // A changed area outside the picture would send the window drawing off its end.
      if (r.min_x < 0 || r.min_y < 0 || r.max_x > dec.W() || r.max_y > dec.H()) __builtin_trap();
    }
  };
  const session::VideoTarget target{.frame_mu = frame_mu,
                                    .dec = dec,
                                    .cb = cb,
                                    .stats_window = base::seconds(1),
                                    .request_key = [&] { ++keys; }};
  session::ReceiveVideo(video, target);
  // One acknowledgement per frame packet, counting 1, 2, 3, ...
  const std::string acks = video.written();
  if (acks.size() != 4 * size_t{frames + keys}) __builtin_trap();
  for (uint32_t i = 0; i < frames + keys; ++i) {
    if (base::LoadBE32(reinterpret_cast<const uint8_t*>(acks.data()) + 4 * i) != i + 1) {
      __builtin_trap();
    }
  }
  return 0;
}
