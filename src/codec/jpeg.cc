#include "codec/jpeg.h"

#include <turbojpeg.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "codec/packet.h"

namespace quillmoor::codec {

const base::Error ErrJpegUnsupported = base::Error::Fixed("jpeg: formato não suportado");

namespace detail {
void TjFree::operator()(void* handle) const { tjDestroy(handle); }
void TjBufFree::operator()(unsigned char* buf) const { tjFree(buf); }
}  // namespace detail

namespace {

constexpr int kDecodeFlags = TJFLAG_STOPONWARNING;


// The marker of the first start-of-frame segment, or 0 when the walk over the
// segments before it fails (the JPEG library then reports the fault itself).
int FrameMarker(base::ByteSpan d) {
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return 0;
  size_t pos = 2;
  while (pos + 1 < d.size()) {
    if (d[pos] != 0xFF) return 0;
    while (pos + 1 < d.size() && d[pos + 1] == 0xFF) ++pos;  // fill bytes
    if (pos + 1 >= d.size()) return 0;
    const int m = d[pos + 1];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return m;
    if (m == 0xDA || m == 0xD9) return 0;  // scan or end before any frame header
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (pos + 3 >= d.size()) return 0;
    pos += 2 + base::LoadBE16(d.data() + pos + 2);
  }
  return 0;
}

// Sequential Huffman frames only: baseline (SOF0) and extended (SOF1). The other
// processes hold every coefficient of the image in memory and may carry many scans.
bool SupportedProcess(base::ByteSpan jpeg) {
  const int m = FrameMarker(jpeg);
  return m == 0 || m == 0xC0 || m == 0xC1;
}

int ShiftOf(int factor) { return factor == 4 ? 2 : factor == 2 ? 1 : 0; }

struct Planes {
  const uint8_t* y;
  const uint8_t* cb;
  const uint8_t* cr;
  int y_stride;
  int c_stride;
  int hshift;
  int vshift;
};

inline uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The chroma part of the formulas plus the rounding term, per pixel of a row,
// from the chroma sample covering the pixel: computed once per chroma row into
// three arrays (each of TermsPerRow entries), so that the per-pixel loop reads
// contiguous memory.
struct ChromaTerms {
  int32_t* b;
  int32_t* g;
  int32_t* r;

  template <int kShift>
  void ComputeShifted(const uint8_t* cb, const uint8_t* cr, int w) const {
    const int samples = ((w - 1) >> kShift) + 1;
    for (int k = 0; k < samples; ++k) {
      const int32_t u = cb[k] - 128, v = cr[k] - 128;
      const int32_t tb = 116130 * u + 32768;
      const int32_t tg = -22554 * u - 46802 * v + 32768;
      const int32_t tr = 91881 * v + 32768;
      for (int s = 0; s < (1 << kShift); ++s) {
        b[(k << kShift) + s] = tb;
        g[(k << kShift) + s] = tg;
        r[(k << kShift) + s] = tr;
      }
    }
  }

  void Compute(const uint8_t* cb, const uint8_t* cr, int w, int hshift) const {
    switch (hshift) {
      case 0: return ComputeShifted<0>(cb, cr, w);
      case 1: return ComputeShifted<1>(cb, cr, w);
      default: return ComputeShifted<2>(cb, cr, w);
    }
  }
};

// Entries per term array: w rounded up to whole chroma samples (at most 4 pixels).
size_t TermsPerRow(int w) { return (static_cast<size_t>(w) + 3) & ~size_t{3}; }

void ConvertPixels(const uint8_t* yr, const ChromaTerms& t, int from, int to, uint8_t* o) {
  for (int i = from; i < to; ++i) {
    const int32_t yy = yr[i] * 65536;
    o[4 * i] = Clamp8((yy + t.b[i]) >> 16);
    o[4 * i + 1] = Clamp8((yy + t.g[i]) >> 16);
    o[4 * i + 2] = Clamp8((yy + t.r[i]) >> 16);
    o[4 * i + 3] = 255;
  }
}

#if defined(__SSE2__)
// Four pixels at once with the same integer arithmetic. The clamp to 0-255 is
// the two saturating packs (32 to signed 16 bits, then to unsigned 8 bits), and
// the unpacks interleave the blue, green, red and alpha lanes into pixels.
void ConvertRow(const uint8_t* yr, const ChromaTerms& t, int w, uint8_t* o) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi32(255);
  const auto load = [](const int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  int i = 0;
  for (; i + 4 <= w; i += 4) {
    int32_t y4;
    std::memcpy(&y4, yr + i, 4);
    __m128i y = _mm_unpacklo_epi8(_mm_cvtsi32_si128(y4), zero);
    y = _mm_slli_epi32(_mm_unpacklo_epi16(y, zero), 16);
    const __m128i b = _mm_srai_epi32(_mm_add_epi32(y, load(t.b + i)), 16);
    const __m128i g = _mm_srai_epi32(_mm_add_epi32(y, load(t.g + i)), 16);
    const __m128i r = _mm_srai_epi32(_mm_add_epi32(y, load(t.r + i)), 16);
    const __m128i br = _mm_packs_epi32(b, r);      // b0-b3 r0-r3
    const __m128i ga = _mm_packs_epi32(g, alpha);  // g0-g3 a0-a3
    const __m128i bg = _mm_unpacklo_epi16(br, ga);   // b0 g0 b1 g1 ...
    const __m128i ra = _mm_unpackhi_epi16(br, ga);   // r0 a0 r1 a1 ...
    const __m128i lo = _mm_unpacklo_epi32(bg, ra);   // pixels 0, 1
    const __m128i hi = _mm_unpackhi_epi32(bg, ra);   // pixels 2, 3
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * i), _mm_packus_epi16(lo, hi));
  }
  ConvertPixels(yr, t, i, w, o);
}
#else
void ConvertRow(const uint8_t* yr, const ChromaTerms& t, int w, uint8_t* o) {
  ConvertPixels(yr, t, 0, w, o);
}
#endif

// Same results as YCbCrToBgr for every pixel, with the chroma sample covering it.
// `terms` is scratch room, grown as needed.
void ConvertYCbCr(const Planes& p, int w, int h, std::vector<int32_t>& terms, PixelArea out) {
  const size_t n = TermsPerRow(w);
  if (terms.size() < 3 * n) terms.resize(3 * n);
  const ChromaTerms t{terms.data(), terms.data() + n, terms.data() + 2 * n};
  int chroma_row = -1;
  for (int j = 0; j < h; ++j) {
    if ((j >> p.vshift) != chroma_row) {
      chroma_row = j >> p.vshift;
      const size_t at = static_cast<size_t>(chroma_row) * p.c_stride;
      t.Compute(p.cb + at, p.cr + at, w, p.hshift);
    }
    ConvertRow(p.y + static_cast<size_t>(j) * p.y_stride, t, w,
               out.data + static_cast<size_t>(j) * out.pitch);
  }
}

void ConvertGray(const uint8_t* y, int stride, int w, int h, PixelArea out) {
  for (int j = 0; j < h; ++j) {
    const uint8_t* yr = y + static_cast<size_t>(j) * stride;
    uint8_t* o = out.data + static_cast<size_t>(j) * out.pitch;
    for (int i = 0; i < w; ++i) {
      o[4 * i] = o[4 * i + 1] = o[4 * i + 2] = yr[i];
      o[4 * i + 3] = 255;
    }
  }
}

}  // namespace

JpegWriter::JpegWriter() : tj_(tjInitCompress()) {
  if (!tj_) throw std::bad_alloc();
}

base::Result<base::ByteSpan> JpegWriter::Encode(const uint8_t* pix, int pitch, int w, int h,
                                                int quality) {
  const int subsamp = quality >= 88 ? TJSAMP_444 : TJSAMP_420;
  const unsigned long need = tjBufSize(w, h, subsamp);
  if (need > cap_) {
    buf_.reset(tjAlloc(static_cast<int>(need)));
    cap_ = buf_ ? need : 0;
    if (!buf_) throw std::bad_alloc();
  }
  unsigned char* out = buf_.get();
  unsigned long size = cap_;
  if (tjCompress2(tj_.get(), pix, w, pitch, h, TJPF_BGRX, &out, &size, subsamp, quality,
                  TJFLAG_NOREALLOC) != 0) {
    return base::Fail(std::string("jpeg: ") + tjGetErrorStr2(tj_.get()));
  }
  return base::ByteSpan(out, size);
}

JpegReader::JpegReader() : tj_(tjInitDecompress()) {
  if (!tj_) throw std::bad_alloc();
}

base::Error JpegReader::LibraryError() const {
  return base::Error(std::string("jpeg: ") + tjGetErrorStr2(tj_.get()));
}

base::Status JpegReader::Decode(base::ByteSpan jpeg, int w, int h, PixelArea out) {
  if (!SupportedProcess(jpeg)) return base::Fail(ErrJpegUnsupported);
  int jw = 0, jh = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj_.get(), jpeg.data(), jpeg.size(), &jw, &jh, &subsamp,
                          &colorspace) != 0) {
    return base::Fail(LibraryError());
  }
  if (jw != w || jh != h) return base::Fail(ErrInvalidPacket);
  switch (colorspace) {
    case TJCS_YCbCr:
    case TJCS_GRAY:
      return DecodePlanes(jpeg, w, h, subsamp, out);
    case TJCS_CMYK:
    case TJCS_YCCK:
      return DecodeCmyk(jpeg, w, h, out);
    default:
      return DecodeRgb(jpeg, w, h, out);
  }
}

base::Status JpegReader::DecodePlanes(base::ByteSpan jpeg, int w, int h, int subsamp,
                                      PixelArea out) {
  const int planes = subsamp == TJSAMP_GRAY ? 1 : 3;
  int strides[3] = {0, 0, 0};
  size_t offsets[3] = {0, 0, 0};
  size_t total = 0;
  for (int i = 0; i < planes; ++i) {
    strides[i] = tjPlaneWidth(i, w, subsamp);
    offsets[i] = total;
    total += static_cast<size_t>(strides[i]) * tjPlaneHeight(i, h, subsamp);
  }
  if (scratch_.size() < total) scratch_.resize(total);
  unsigned char* dst[3] = {scratch_.data(), scratch_.data() + offsets[1],
                           scratch_.data() + offsets[2]};
  if (tjDecompressToYUVPlanes(tj_.get(), jpeg.data(), jpeg.size(), dst, w, strides, h,
                              kDecodeFlags) != 0) {
    return base::Fail(LibraryError());
  }
  if (planes == 1) {
    ConvertGray(dst[0], strides[0], w, h, out);
    return {};
  }
  const Planes p{dst[0], dst[1], dst[2], strides[0], strides[1],
                 ShiftOf(tjMCUWidth[subsamp] / 8), ShiftOf(tjMCUHeight[subsamp] / 8)};
  ConvertYCbCr(p, w, h, terms_, out);
  return {};
}

base::Status JpegReader::DecodeCmyk(base::ByteSpan jpeg, int w, int h, PixelArea out) {
  const size_t need = static_cast<size_t>(w) * h * 4;
  if (scratch_.size() < need) scratch_.resize(need);
  if (tjDecompress2(tj_.get(), jpeg.data(), jpeg.size(), scratch_.data(), w, w * 4, h,
                    TJPF_CMYK, kDecodeFlags) != 0) {
    return base::Fail(LibraryError());
  }
  // Stored CMYK JPEG samples are inverted (Adobe convention): red = C × K / 255.
  for (int j = 0; j < h; ++j) {
    const uint8_t* s = scratch_.data() + static_cast<size_t>(j) * w * 4;
    uint8_t* o = out.data + static_cast<size_t>(j) * out.pitch;
    for (int i = 0; i < w; ++i, s += 4, o += 4) {
      const int k = s[3];
      o[0] = static_cast<uint8_t>((s[2] * k + 127) / 255);
      o[1] = static_cast<uint8_t>((s[1] * k + 127) / 255);
      o[2] = static_cast<uint8_t>((s[0] * k + 127) / 255);
      o[3] = 255;
    }
  }
  return {};
}

base::Status JpegReader::DecodeRgb(base::ByteSpan jpeg, int w, int h, PixelArea out) {
  if (tjDecompress2(tj_.get(), jpeg.data(), jpeg.size(), out.data, w, out.pitch, h, TJPF_BGRX,
                    kDecodeFlags) != 0) {
    return base::Fail(LibraryError());
  }
  for (int j = 0; j < h; ++j) {
    uint8_t* o = out.data + static_cast<size_t>(j) * out.pitch;
    for (int i = 0; i < w; ++i) o[4 * i + 3] = 255;
  }
  return {};
}

}  // namespace quillmoor::codec
