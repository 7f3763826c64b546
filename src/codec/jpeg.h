#pragma once
// Baseline JPEG through the TurboJPEG API: encoding of a BGRX area and decoding
// into a BGRA picture with the codec's own integer colour conversion.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"

namespace quillmoor::codec {

// The JPEG data is not a sequential (baseline or extended) Huffman-coded image.
extern const base::Error ErrJpegUnsupported;  // "jpeg: formato não suportado"

// A BGRA picture area: pixel (i, j) at data + j × pitch + 4 × i.
struct PixelArea {
  uint8_t* data = nullptr;
  int pitch = 0;
};

namespace detail {
struct TjFree {
  void operator()(void* handle) const;
};
struct TjBufFree {
  void operator()(unsigned char* buf) const;
};
using TjHandle = std::unique_ptr<void, TjFree>;
}  // namespace detail

// Encoder state reused across images. One thread at a time.
class JpegWriter {
 public:
  JpegWriter();
  // Encodes the w × h BGRX area at `pix` (rows `pitch` bytes apart; the fourth
  // byte is ignored) as a baseline JPEG at `quality` (1-100). The result views an
  // internal buffer that the next call overwrites.
  base::Result<base::ByteSpan> Encode(const uint8_t* pix, int pitch, int w, int h, int quality);

 private:
  detail::TjHandle tj_;
  std::unique_ptr<unsigned char, detail::TjBufFree> buf_;
  unsigned long cap_ = 0;
};

// Decoder state reused across images. One thread at a time.
class JpegReader {
 public:
  JpegReader();
  // Decodes `jpeg`, which must be exactly w × h pixels (else ErrInvalidPacket),
  // into `out`: blue, green, red, 255. Y/Cb/Cr images use the integer formulas
  // with the chroma sample covering each pixel; greyscale gives blue = green =
  // red = Y. Faults of the JPEG data return the JPEG library's error text.
  // Allocates at most about 3 × w × h bytes of plane buffers and 12 × w bytes of
  // row terms (kept for reuse).
  base::Status Decode(base::ByteSpan jpeg, int w, int h, PixelArea out);

 private:
  base::Status DecodePlanes(base::ByteSpan jpeg, int w, int h, int subsamp, PixelArea out);
  base::Status DecodeCmyk(base::ByteSpan jpeg, int w, int h, PixelArea out);
  base::Status DecodeRgb(base::ByteSpan jpeg, int w, int h, PixelArea out);
  base::Error LibraryError() const;

  detail::TjHandle tj_;
  base::Bytes scratch_;
  std::vector<int32_t> terms_;  // per-pixel chroma terms of one row, 3 × w
};

// The Y/Cb/Cr to blue/green/red conversion of one pixel, in integers, each
// result clamped to 0-255.
inline void YCbCrToBgr(int y, int cb, int cr, uint8_t* bgr) {
  const auto clamp = [](int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  const int32_t yy = y * 65536 + 32768;
  cb -= 128;
  cr -= 128;
  bgr[0] = clamp((yy + 116130 * cb) >> 16);
  bgr[1] = clamp((yy - 22554 * cb - 46802 * cr) >> 16);
  bgr[2] = clamp((yy + 91881 * cr) >> 16);
}

}  // namespace quillmoor::codec
