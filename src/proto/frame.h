#pragma once
// Message frames: a 4-byte big-endian length N, then N bytes of JSON text.
//
// The I/O-free pieces (EncodeFrame, CheckFrameLength, DecodeMsg in msg.h) are
// shared with the server, which does its own asynchronous reads.
//
// Threads: none of these lock. A stream written by several threads must be
// serialized by the caller; since a frame is handed to the stream in one Write, a
// stream that is itself safe for concurrent writes never interleaves two frames.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/error.h"
#include "base/stream.h"
#include "proto/msg.h"

namespace quillmoor::proto {

// The largest JSON length a reader accepts (1 MiB). Writers do not check it.
inline constexpr uint32_t kMaxFrameLength = 1 << 20;
inline constexpr size_t kFrameHeaderSize = 4;

// A frame length above kMaxFrameLength.
extern const base::Error ErrFrameTooLarge;  // "mensagem grande demais"

// Ok when a length read from a frame header may be read and allocated.
base::Status CheckFrameLength(uint32_t n);

// Length prefix plus `json_text`, ready for one write. Fails only for texts that
// do not fit a 32-bit length.
base::Result<base::Bytes> EncodeFrame(std::string_view json_text);
base::Result<base::Bytes> EncodeFrame(const Msg& m);

// Writes one whole frame with a single Write call; the write's error is returned.
base::Status WriteFrame(base::Stream& w, std::string_view json_text);
base::Status WriteMsg(base::Stream& w, const Msg& m);

// Reads exactly 4 bytes, then exactly N bytes, and returns the JSON text. Blocks
// until then (honouring the stream's read deadline). A header cut short or a read
// error is returned as it comes (ErrEOF when the stream ends before the first
// byte, ErrUnexpectedEOF once a frame has begun). N above kMaxFrameLength gives
// ErrFrameTooLarge and nothing more is read.
base::Result<std::string> ReadFrame(base::Stream& r);

// ReadFrame, then DecodeMsg. On error `m` is left unchanged.
base::Status ReadMsg(base::Stream& r, Msg& m);

}  // namespace quillmoor::proto
