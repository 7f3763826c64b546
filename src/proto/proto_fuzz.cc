// Fuzz target for everything that parses bytes from a peer: message frames
// (ReadMsg), the message decoder (DecodeMsg) and the line reader (LineConn).
// A decoded message must survive a round trip through the encoder unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "proto/frame.h"
#include "proto/line_conn.h"
#include "proto/mem_stream_testing.h"
#include "proto/msg.h"

namespace {

using quillmoor::proto::Msg;
using quillmoor::proto::testing::MemStream;

void CheckRoundTrip(const Msg& m) {
  auto back = quillmoor::proto::DecodeMsg(quillmoor::proto::EncodeMsg(m));
  if (!back || !(*back == m)) std::abort();
}

void FuzzFrames(const std::string& input) {
  MemStream s(input, /*chunk=*/7);
  for (int i = 0; i < 64; ++i) {
    Msg m;
    auto st = quillmoor::proto::ReadMsg(s, m);
    if (st) {
      CheckRoundTrip(m);
    } else if (!st.error().Is(quillmoor::proto::ErrInvalidJSON)) {
      break;  // end of input or an oversized frame; framing is lost
    }
  }
}

void FuzzLines(const std::string& input) {
  MemStream s(input, /*chunk=*/11);
  auto c = quillmoor::proto::NewLineConn(s);
  for (int i = 0; i < 64; ++i) {
    nlohmann::json v;
    auto st = c.Recv(v);
    if (!st && !st.error().Is(quillmoor::proto::ErrInvalidJSON)) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (auto m = quillmoor::proto::DecodeMsg(input)) CheckRoundTrip(*m);
  FuzzFrames(input);
  FuzzLines(input);
  return 0;
}
