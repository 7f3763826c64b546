#include "proto/frame.h"

#include <algorithm>
#include <limits>

namespace quillmoor::proto {

namespace {
constexpr size_t kFrameReadStep = 64 * 1024;
}  // namespace

const base::Error ErrFrameTooLarge = base::Error::Fixed("mensagem grande demais");

base::Status CheckFrameLength(uint32_t n) {
  if (n > kMaxFrameLength) return base::Fail(ErrFrameTooLarge);
  return {};
}

base::Result<base::Bytes> EncodeFrame(std::string_view json_text) {
  if (json_text.size() > std::numeric_limits<uint32_t>::max()) {
    return base::Fail(ErrFrameTooLarge);
  }
  base::Bytes frame(kFrameHeaderSize + json_text.size());
  base::StoreBE32(frame.data(), static_cast<uint32_t>(json_text.size()));
  std::copy(json_text.begin(), json_text.end(), frame.begin() + kFrameHeaderSize);
  return frame;
}

base::Result<base::Bytes> EncodeFrame(const Msg& m) { return EncodeFrame(EncodeMsg(m)); }

base::Status WriteFrame(base::Stream& w, std::string_view json_text) {
  auto frame = EncodeFrame(json_text);
  if (!frame) return base::Fail(frame.error());
  return base::WriteAll(w, *frame);
}

base::Status WriteMsg(base::Stream& w, const Msg& m) { return WriteFrame(w, EncodeMsg(m)); }

base::Result<std::string> ReadFrame(base::Stream& r) {
  uint8_t header[kFrameHeaderSize];
  if (auto st = base::ReadFull(r, header); !st) return base::Fail(st.error());
  const uint32_t n = base::LoadBE32(header);
  if (auto st = CheckFrameLength(n); !st) return base::Fail(st.error());
  // The buffer grows with the bytes that actually arrive, so a header alone does
  // not make the reader hold a whole megabyte.
  std::string text;
  size_t got = 0;
  while (got < n) {
    text.resize(std::min<size_t>(n, std::max<size_t>(kFrameReadStep, 2 * got)));
    auto part = base::MutableByteSpan(reinterpret_cast<uint8_t*>(text.data()) + got,
                                      text.size() - got);
    if (auto st = base::ReadFull(r, part); !st) {
      // The header was read, so an end of stream here cuts a frame short.
      if (st.error().Is(base::ErrEOF)) return base::Fail(base::ErrUnexpectedEOF);
      return base::Fail(st.error());
    }
    got = text.size();
  }
  return text;
}

base::Status ReadMsg(base::Stream& r, Msg& m) {
  auto text = ReadFrame(r);
  if (!text) return base::Fail(text.error());
  auto decoded = DecodeMsg(*text);
  if (!decoded) return base::Fail(decoded.error());
  m = std::move(*decoded);
  return {};
}

}  // namespace quillmoor::proto
