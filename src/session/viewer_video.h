#pragma once
// The viewer's video stream, apart from the Viewer so that any stream can drive it:
// reads packets, hands pointer records on, decodes frame packets into the picture
// under the frame mutex, acknowledges every frame packet, asks for a complete
// image when one does not decode, and reports the figures of each statistics
// window.
//
// Bad input from the host ends nothing but that packet: a short or unknown
// payload is skipped, an undecodable frame is acknowledged and answered with a
// request for a complete image. A length above the packet limit ends the loop.

#include <functional>
#include <mutex>

#include "base/clock.h"
#include "base/stream.h"
#include "codec/decoder.h"
#include "session/viewer.h"

namespace quillmoor::session {

inline constexpr size_t kVideoReadBuffer = 256 * 1024;

// What the video loop works on; every reference must outlive the loop.
struct VideoTarget {
  std::mutex& frame_mu;  // guards `dec` and its picture
  codec::Decoder& dec;
  const ViewerCallbacks& cb;  // OnPointer, OnFrame, OnStats
  base::Duration stats_window = base::seconds(1);
  std::function<void()> request_key;  // after a frame packet that did not decode
};

// Reads packets from `video` (the viewer's end of the video stream) until reading
// fails or an acknowledgement cannot be written. Runs on the caller's thread.
void ReceiveVideo(base::Stream& video, const VideoTarget& t);

}  // namespace quillmoor::session
