/*
 * Tests for the JPEG codec. They check the integer colour formula at fixed values, including
 * values clamped at 0 and 255. For five subsamplings, they compare each decoded pixel against that
 * formula applied to the raw planes TurboJPEG yields. They also check that JpegWriter's output
 * buffer gives correct headers as sizes grow and shrink.
 */
#include "codec/jpeg.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <vector>

namespace quillmoor::codec {
namespace {

// Worked case {76, 85, 255}: cr − 128 = 127, so red = (76 × 65536 + 32768 + 91881 × 127) >> 16 =
// 16682391 >> 16 = 254, and blue = (4980736 + 32768 − 116130 × 43) >> 16 = 19914 >> 16 = 0.
TEST(JpegTest, ColourFormulaValues) {
  struct Case {
    int y, cb, cr;
    uint8_t b, g, r;
  };
  const Case cases[] = {
      {128, 128, 128, 128, 128, 128}, {0, 128, 128, 0, 0, 0},     {255, 128, 128, 255, 255, 255},
      {76, 85, 255, 0, 0, 254},       {29, 255, 107, 254, 0, 0},  // clamped at both ends
      {100, 50, 200, 0, 75, 201},     {0, 0, 0, 0, 135, 0},       {255, 255, 255, 255, 121, 255},
  };
  for (const Case& c : cases) {
    uint8_t bgr[3];
    YCbCrToBgr(c.y, c.cb, c.cr, bgr);
    EXPECT_EQ(bgr[0], c.b) << c.y << "," << c.cb << "," << c.cr;
    EXPECT_EQ(bgr[1], c.g) << c.y << "," << c.cb << "," << c.cr;
    EXPECT_EQ(bgr[2], c.r) << c.y << "," << c.cb << "," << c.cr;
  }
}

// Every subsampling: each decoded pixel equals the formula applied to the raw
// planes, taking the chroma sample that covers the pixel.
TEST(JpegTest, DecodeUsesNearestChromaSample) {
  // At a horizontal factor of 4, width 37 needs ((37 − 1) >> 2) + 1 = 10 chroma samples, so the
  // last sample covers only one pixel.
  const int w = 37, h = 21;  // odd sizes: partial chroma blocks
  std::vector<uint8_t> src(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
  for (int subsamp : {TJSAMP_444, TJSAMP_422, TJSAMP_420, TJSAMP_440, TJSAMP_411}) {
    JpegWriter writer;
    tjhandle tj = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, src.data(), w, w * 4, h, TJPF_BGRX, &buf, &size, subsamp, 75, 0), 0);
    const base::Bytes jpeg(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);

    tjhandle dj = tjInitDecompress();
    int strides[3];
    std::vector<base::Bytes> planes(3);
    unsigned char* dst[3];
    for (int i = 0; i < 3; ++i) {
      strides[i] = tjPlaneWidth(i, w, subsamp);
      planes[static_cast<size_t>(i)].resize(static_cast<size_t>(strides[i]) *
                                            tjPlaneHeight(i, h, subsamp));
      dst[i] = planes[static_cast<size_t>(i)].data();
    }
    // The reference planes come from the same call the reader makes, so a mismatch can only come
    // from the colour conversion or the chroma lookup.
    ASSERT_EQ(tjDecompressToYUVPlanes(dj, jpeg.data(), jpeg.size(), dst, w, strides, h, 0), 0);
    tjDestroy(dj);

    base::Bytes out(static_cast<size_t>(w) * h * 4);
    JpegReader reader;
    ASSERT_TRUE(reader.Decode(jpeg, w, h, PixelArea{out.data(), w * 4}));
    // Factors are 1, 2 or 4: for 4:1:1, hs = 4, so pixel x = 36 reads chroma sample 9.
    const int hs = tjMCUWidth[subsamp] / 8, vs = tjMCUHeight[subsamp] / 8;
    int mismatches = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t want[3];
        const size_t c = static_cast<size_t>(y / vs) * strides[1] + x / hs;
        YCbCrToBgr(planes[0][static_cast<size_t>(y) * strides[0] + x], planes[1][c], planes[2][c],
                   want);
        const uint8_t* got = out.data() + (static_cast<size_t>(y) * w + x) * 4;
        // Counting, rather than asserting per pixel, keeps a failure to one message per
        // subsampling; alpha must also be 255.
        mismatches += got[0] != want[0] || got[1] != want[1] || got[2] != want[2] || got[3] != 255;
      }
    }
    EXPECT_EQ(mismatches, 0) << "subsampling " << subsamp;
  }
}

TEST(JpegTest, WriterReusesItsBufferAcrossSizes) {
  JpegWriter writer;
  base::Bytes pix(256 * 64 * 4, 90);
  // Width 256 grows the buffer, then 8 and 200 reuse it, since their bound fits the capacity. Each
  // header must report that call's width.
  for (int w : {64, 256, 8, 200}) {
    auto r = writer.Encode(pix.data(), 256 * 4, w, 64, 72);
    ASSERT_TRUE(r.has_value());
    int jw = 0, jh = 0, sub = 0, cs = 0;
    tjhandle dj = tjInitDecompress();
    ASSERT_EQ(tjDecompressHeader3(dj, r->data(), r->size(), &jw, &jh, &sub, &cs), 0);
    tjDestroy(dj);
    EXPECT_EQ(jw, w);
    EXPECT_EQ(jh, 64);
  }
}

}  // namespace
}  // namespace quillmoor::codec
