/*
 * Tests for Decoder that build frame packets by hand, feed them to Decode and check the result
 * (resized flag, changed rects), the size from W() and H(), and the pixel bytes from Pix().
 * Builder writes a packet head with an announced tile count and appends tiles, so a packet can
 * announce more or fewer tiles than it holds. Tile data comes from helpers: Deflate and
 * StoredBlock give DEFLATE streams, and MakeJpeg gives TurboJPEG output. The tests use tile code 0
 * for solid, 1 for palette, 2 for JPEG and 3 for raw. A decoder's first packet must be complete,
 * and every failure case is checked against both the error and the picture the decoder still
 * holds.
 */
#include "codec/decoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "codec/deflate.h"
#include "codec/jpeg.h"
#include "codec/packet.h"

namespace quillmoor::codec {
namespace {

// Builds frame packets by hand, including malformed ones.
struct Builder {
  // Starts as kPacketHeadSize bytes holding the head, and each Tile call appends after it.
  base::Bytes bytes;
  // `n` is only the announced tile count and is never matched against the Tile calls made later,
  // so tests can build mismatched packets.
  Builder(bool complete, int w, int h, uint32_t n) : bytes(kPacketHeadSize) {
    WritePacketHead(bytes.data(), complete, w, h, n);
  }
  // The code is cast to TileCode without any check, so undefined codes such as 4, 7 and 9 can be
  // written.
  Builder& Tile(int x, int y, int w, int h, uint8_t code, const base::Bytes& data) {
    AppendTile(bytes, TileHead{x, y, w, h, static_cast<TileCode>(code)}, data);
    return *this;
  }
  // The three bytes land in picture byte order: Solid(…, 10, 20, 30) gives the pixel {10, 20, 30,
  // 255}.
  Builder& Solid(int x, int y, int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    return Tile(x, y, w, h, 0, {b, g, r});
  }
};

// The compressed bytes are a view into the local `out`, so they are copied before `out` is
// destroyed on return.
base::Bytes Deflate(const base::Bytes& in) {
  Deflater d;
  base::Bytes out;
  const auto c = d.Compress(in, out);
  return base::Bytes(c.begin(), c.end());
}

// A JPEG of w × h pixels from TurboJPEG directly: grey (`gray`) or colour.
base::Bytes MakeJpeg(int w, int h, bool gray) {
  // The i·7 mod 251 pattern makes the image vary, so the JPEG is not flat; the greyscale test
  // relies on this.
  base::Bytes pix(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < pix.size(); ++i) pix[i] = static_cast<uint8_t>(i * 7 % 251);
  tjhandle tj = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
  // returning void. The pitch is w·4 for BGRX, with grey or 4:2:0 sampling at quality 80.
  EXPECT_EQ(tjCompress2(tj, pix.data(), w, w * 4, h, TJPF_BGRX, &buf, &size,
                        gray ? TJSAMP_GRAY : TJSAMP_420, 80, 0),
            0);
  // TurboJPEG allocated the buffer, so it is copied out before tjFree releases it.
  base::Bytes out(buf, buf + size);
  tjFree(buf);
  tjDestroy(tj);
  return out;
}

// A copy, so the picture before a Decode can be compared with the one after it.
base::Bytes Picture(const Decoder& d) { return base::Bytes(d.Pix().begin(), d.Pix().end()); }

// Assumes rows of exactly W pixels at 4 bytes each with no padding: (3, 2) in a 4-wide picture is
// byte (2·4+3)·4 = 44.
const uint8_t* PixelAt(const Decoder& d, int x, int y) {
  return d.Pix().data() + (static_cast<size_t>(y) * d.W() + x) * 4;
}

TEST(DecoderTest, FirstPacketMustBeComplete) {
  Decoder d;
  auto r = d.Decode(Builder(false, 4, 4, 1).Solid(0, 0, 4, 4, 1, 2, 3).bytes);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrInvalidPacket));
  // Width 0 and an empty Pix show that the refused packet allocated nothing.
  EXPECT_EQ(d.W(), 0);
  EXPECT_TRUE(d.Pix().empty());
}

TEST(DecoderTest, CompletePacketResizesThenIncrementalApplies) {
  Decoder d;
  auto r = d.Decode(Builder(true, 4, 3, 1).Solid(0, 0, 4, 3, 10, 20, 30).bytes);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->resized);
  ASSERT_EQ(r->rects.size(), 1u);
  // A complete packet reports the whole picture as the changed area.
  EXPECT_EQ(r->rects[0], (Rect{0, 0, 4, 3}));
  EXPECT_EQ(d.W(), 4);
  EXPECT_EQ(d.H(), 3);
  // A 3 × 2 tile at (1, 1) is reported as Rect{1, 1, 4, 3}, so Rect holds corners (1+3, 1+2) and
  // not a size.
  auto s = d.Decode(Builder(false, 4, 3, 1).Solid(1, 1, 3, 2, 1, 2, 3).bytes);
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->resized);
  EXPECT_EQ(s->rects[0], (Rect{1, 1, 4, 3}));
  const uint8_t* p = PixelAt(d, 0, 0);
  EXPECT_EQ(base::Bytes(p, p + 4), (base::Bytes{10, 20, 30, 255}));
  p = PixelAt(d, 3, 2);
  EXPECT_EQ(base::Bytes(p, p + 4), (base::Bytes{1, 2, 3, 255}));
  // An incomplete packet of another size is refused and changes nothing.
  auto t = d.Decode(Builder(false, 8, 3, 0).bytes);
  // The width stays 4: a refused incremental packet neither resizes nor clears the picture.
  EXPECT_FALSE(t.has_value());
  EXPECT_EQ(d.W(), 4);
}

TEST(DecoderTest, EmptyCompletePacketGivesABlankPicture) {
  Decoder d;
  // No tiles, so the picture is 5·7·4 = 140 zero bytes, alpha included.
  auto r = d.Decode(Builder(true, 5, 7, 0).bytes);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->resized);
  EXPECT_TRUE(r->rects.empty());
  EXPECT_EQ(Picture(d), base::Bytes(5 * 7 * 4, 0));
}

TEST(DecoderTest, StructuralFaultsLeaveThePictureUntouched) {
  // Takes Builder by value, so each case can start from its own announced count.
  const auto valid_tile = [](Builder b) { return b.Solid(0, 0, 8, 8, 9, 9, 9).bytes; };
  auto truncate = [](base::Bytes b, size_t drop) {
    b.resize(b.size() - drop);
    return b;
  };
  struct Case {
    const char* name;
    base::Bytes packet;
  };
  // Each incremental case declares 8 × 8 to match the held picture, so only the named fault can
  // cause the refusal. The edge cases overrun by one pixel: 1+8 = 9 > 8 and 7+2 = 9 > 8.
  const Case cases[] = {
      {"nine bytes", base::Bytes{'T', 0, 0, 8, 0, 8, 0, 0, 0}},
      {"wrong magic", [] { auto b = Builder(false, 8, 8, 0).bytes; b[0] = 'X'; return b; }()},
      {"zero width", Builder(false, 0, 8, 0).bytes},
      {"too high", Builder(true, 8, kMaxSide + 1, 0).bytes},
      {"more tiles announced", valid_tile(Builder(false, 8, 8, 2))},
      {"tile head cut", truncate(valid_tile(Builder(false, 8, 8, 1)), 4)},
      {"data cut", truncate(valid_tile(Builder(false, 8, 8, 1)), 1)},
      {"zero tile width", Builder(false, 8, 8, 1).Solid(0, 0, 0, 8, 1, 1, 1).bytes},
      {"zero tile height", Builder(false, 8, 8, 1).Solid(0, 0, 8, 0, 1, 1, 1).bytes},
      {"x + w = W + 1", Builder(false, 8, 8, 1).Solid(1, 0, 8, 8, 1, 1, 1).bytes},
      {"y + h = H + 1", Builder(false, 8, 8, 1).Solid(0, 7, 8, 2, 1, 1, 1).bytes},
      {"unknown code", Builder(false, 8, 8, 1).Tile(0, 0, 8, 8, 4, {1, 2, 3}).bytes},
      {"short solid", Builder(false, 8, 8, 1).Tile(0, 0, 8, 8, 0, {1, 2}).bytes},
      {"empty palette", Builder(false, 8, 8, 1).Tile(0, 0, 8, 8, 1, {}).bytes},
      // A valid first tile must not be applied when a later one is faulty.
      {"fault after a good tile",
       Builder(false, 8, 8, 2).Solid(0, 0, 4, 4, 1, 1, 1).Tile(4, 4, 4, 4, 9, {1, 2, 3}).bytes},
  };
  // A new decoder per case, primed with a complete 8 × 8 solid, so each case starts from the same
  // known picture.
  for (const Case& tc : cases) {
    Decoder d;
    ASSERT_TRUE(d.Decode(Builder(true, 8, 8, 1).Solid(0, 0, 8, 8, 50, 60, 70).bytes));
    const base::Bytes before = Picture(d);
    auto r = d.Decode(tc.packet);
    ASSERT_FALSE(r.has_value()) << tc.name;
    EXPECT_TRUE(r.error().Is(ErrInvalidPacket)) << tc.name;
    EXPECT_EQ(Picture(d), before) << tc.name;
  }
}

// A complete packet of a new size is checked whole before the picture is
// replaced: a short packet declaring the largest picture whose tiles do not
// parse allocates nothing and leaves the decoder as it was, empty or not.
TEST(DecoderTest, ResizingPacketIsCheckedBeforeTheAllocation) {
  // The announced size is kMaxSide × kMaxSide, but every packet is only a few bytes long.
  const auto huge = [](uint32_t n) { return Builder(true, kMaxSide, kMaxSide, n); };
  struct Case {
    const char* name;
    base::Bytes packet;
  };
  const Case cases[] = {
      {"tiles announced, none present", huge(65536).bytes},
      {"second tile missing", huge(2).Solid(0, 0, 64, 64, 1, 2, 3).bytes},
      {"tile outside", huge(1).Solid(kMaxSide - 63, 0, 64, 64, 1, 2, 3).bytes},
      {"unknown code", huge(1).Tile(0, 0, kMaxSide, kMaxSide, 7, {1, 2, 3}).bytes},
      {"short solid", huge(1).Tile(0, 0, kMaxSide, kMaxSide, 0, {1, 2}).bytes},
  };
  for (const Case& tc : cases) {
    // Checks the case where the decoder is still empty.
    Decoder fresh;
    auto r = fresh.Decode(tc.packet);
    ASSERT_FALSE(r.has_value()) << tc.name;
    EXPECT_TRUE(r.error().Is(ErrInvalidPacket)) << tc.name;
    EXPECT_EQ(fresh.W(), 0) << tc.name;
    EXPECT_EQ(fresh.H(), 0) << tc.name;
    EXPECT_TRUE(fresh.Pix().empty()) << tc.name;

    // Checks the case where the decoder holds a picture: its 8 × 4 size and pixels must survive
    // the failed resize.
    Decoder held;
    ASSERT_TRUE(held.Decode(Builder(true, 8, 4, 1).Solid(0, 0, 8, 4, 50, 60, 70).bytes));
    const base::Bytes before = Picture(held);
    ASSERT_FALSE(held.Decode(tc.packet).has_value()) << tc.name;
    EXPECT_EQ(held.W(), 8) << tc.name;
    EXPECT_EQ(held.H(), 4) << tc.name;
    EXPECT_EQ(Picture(held), before) << tc.name;
    // The held picture still takes incremental packets of its own size.
    EXPECT_TRUE(held.Decode(Builder(false, 8, 4, 1).Solid(0, 0, 1, 1, 1, 1, 1).bytes)) << tc.name;
  }
}

TEST(DecoderTest, EdgeTilesAndTrailingBytesAreAccepted) {
  Decoder d;
  // One tile is the last column, x 7 wide 1, and the other covers x 0 to 6 of the last row, so
  // both end exactly on the 8-pixel edges without overlapping. The four trailing bytes follow the
  // announced tiles.
  auto b = Builder(true, 8, 8, 2).Solid(7, 0, 1, 8, 1, 2, 3).Solid(0, 7, 7, 1, 4, 5, 6).bytes;
  b.insert(b.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  auto r = d.Decode(b);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->rects.size(), 2u);
  EXPECT_EQ(PixelAt(d, 7, 7)[0], 1);
  EXPECT_EQ(PixelAt(d, 6, 7)[0], 4);
}

TEST(DecoderTest, TileDataFaults) {
  // The count byte 1 gives two colours, followed by six colour bytes and 16 indices, the last of
  // which is 2.
  base::Bytes bad_index = {1, 0, 0, 0, 255, 255, 255};  // n − 1 = 1, two colours
  for (int i = 0; i < 16; ++i) bad_index.push_back(i == 15 ? 2 : 1);
  struct Case {
    const char* name;
    uint8_t code;
    base::Bytes data;
    const base::Error* want;  // nullptr: any error of the JPEG library
  };
  const Case cases[] = {
      {"palette index out of range", 1, Deflate(bad_index), &ErrInvalidPacket},
      {"jpeg of another size", 2, MakeJpeg(4, 5, false), &ErrInvalidPacket},
      {"not a jpeg", 2, base::Bytes{1, 2, 3, 4}, nullptr},
      {"cut jpeg", 2, [] { auto j = MakeJpeg(4, 4, false); j.resize(j.size() / 2); return j; }(),
       nullptr},
  };
  for (const Case& tc : cases) {
    Decoder d;
    auto r = d.Decode(Builder(true, 4, 4, 1).Tile(0, 0, 4, 4, tc.code, tc.data).bytes);
    ASSERT_FALSE(r.has_value()) << tc.name;
    if (tc.want) {
      EXPECT_TRUE(r.error().Is(*tc.want)) << tc.name << ": " << r.error().Text();
    } else {
      // rfind with position 0 only matches at the start, so this checks that the text begins with
      // "jpeg: ".
      EXPECT_EQ(r.error().Text().rfind("jpeg: ", 0), 0u) << tc.name << ": " << r.error().Text();
    }
  }
}

// A stored (uncompressed) DEFLATE block holding `data` (at most 65,535 bytes);
// `last` ends the stream.
base::Bytes StoredBlock(const base::Bytes& data, bool last) {
  // The stored-block layout is a head byte (final bit, type 00), LEN little-endian, then its one's
  // complement. For 48 bytes this gives 30 00 CF FF.
  const auto n = static_cast<uint16_t>(data.size());
  base::Bytes b = {static_cast<uint8_t>(last ? 1 : 0), static_cast<uint8_t>(n),
                   static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                   static_cast<uint8_t>(~n >> 8)};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

base::Bytes Cat(base::Bytes a, const base::Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `n` must not exceed b.size().
base::Bytes Head(const base::Bytes& b, size_t n) { return base::Bytes(b.begin(), b.begin() + n); }

// The blue, green and red bytes of the w × h area at (x, y), row by row.
base::Bytes AreaBgr(const Decoder& d, int x, int y, int w, int h) {
  // Skips byte 3 of each pixel, so alpha is left out of comparisons.
  base::Bytes out;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const uint8_t* p = PixelAt(d, x + i, y + j);
      out.insert(out.end(), p, p + 3);
    }
  }
  return out;
}

// Tile data for a 4 × 4 tile: raw bytes, and a two-colour palette stream with
// the blue, green, red bytes it stands for.
struct SmallTile {
  base::Bytes raw;      // 48 bytes, pixel after pixel
  base::Bytes palette;  // n − 1, colours, 16 indices: 23 bytes
  base::Bytes palette_bgr;
  // Pixels 0, 3, 6, 9, 12 and 15 take index 1 (200, 210, 220) and the rest take index 0 (10, 20,
  // 30). palette_bgr picks each colour at offset 1 + 3·k.
  SmallTile() {
    for (int i = 0; i < 48; ++i) raw.push_back(static_cast<uint8_t>(i * 37 % 251));
    palette = {1, 10, 20, 30, 200, 210, 220};
    for (int i = 0; i < 16; ++i) {
      const uint8_t k = static_cast<uint8_t>(i % 3 == 0);
      palette.push_back(k);
      const auto colour = palette.begin() + 1 + 3 * k;
      palette_bgr.insert(palette_bgr.end(), colour, colour + 3);
    }
  }
};

// A DEFLATE stream may hold more than its tile needs (in the same block or in
// later ones, however much, even corrupt): only its beginning is decoded. A
// stream that ends or breaks down before the tile's bytes is an error.
TEST(DecoderTest, TileStreamLengths) {
  const SmallTile t;
  const base::Bytes huge(4 << 20, 0x5A);
  const base::Bytes ff = {0xFF};  // a block of the reserved type: corrupt
  struct Case {
    const char* name;
    uint8_t code;
    base::Bytes data;
    const base::Error* want;  // nullptr: decodes
  };
  // Stored blocks give exact control over stream lengths. In "cut inside", 40 of the 53 bytes
  // leave 35 data bytes, short of 48. The tile's bytes are complete before the corrupt block in
  // "then a corrupt block" cases, but not in "corrupt before its end" cases.
  const Case cases[] = {
      {"raw exact", 3, Deflate(t.raw), nullptr},
      {"raw with more data", 3, Deflate(Cat(t.raw, base::Bytes(4096, 7))), nullptr},
      {"raw inflating to 4 MiB", 3, Deflate(Cat(t.raw, huge)), nullptr},
      {"raw, then a corrupt block", 3, Cat(StoredBlock(t.raw, false), ff), nullptr},
      {"raw over two blocks, more in the second", 3,
       Cat(StoredBlock(Head(t.raw, 20), false),
           StoredBlock(Cat(base::Bytes(t.raw.begin() + 20, t.raw.end()), {1, 2, 3}), true)),
       nullptr},
      {"raw one byte short", 3, Deflate(Head(t.raw, 47)), &base::ErrUnexpectedEOF},
      {"raw stream cut inside", 3, Head(StoredBlock(t.raw, true), 40), &base::ErrUnexpectedEOF},
      {"raw empty", 3, base::Bytes{}, &base::ErrUnexpectedEOF},
      {"raw corrupt before its end", 3, Cat(StoredBlock(Head(t.raw, 20), false), ff),
       &ErrDeflateCorrupt},
      {"raw corrupt", 3, base::Bytes{0xFF, 0xFF, 0xFF, 0xFF}, &ErrDeflateCorrupt},
      {"palette exact", 1, Deflate(t.palette), nullptr},
      // Bytes past the indices are not indices: 9 would be out of range.
      {"palette with more data than 256 colours take", 1,
       Deflate(Cat(t.palette, base::Bytes(2000, 9))), nullptr},
      {"palette, then a corrupt block", 1, Cat(StoredBlock(t.palette, false), ff), nullptr},
      {"palette one byte short", 1, Deflate(Head(t.palette, 22)), &base::ErrUnexpectedEOF},
      {"palette count only", 1, Deflate({1}), &base::ErrUnexpectedEOF},
      {"palette corrupt inside the colours", 1, Cat(StoredBlock(Head(t.palette, 5), false), ff),
       &ErrDeflateCorrupt},
  };
  for (const Case& tc : cases) {
    Decoder d;
    auto r = d.Decode(Builder(true, 4, 4, 1).Tile(0, 0, 4, 4, tc.code, tc.data).bytes);
    // A failing case must fail with exactly the expected error, not just any error.
    if (tc.want) {
      EXPECT_TRUE(!r.has_value() && r.error().Is(*tc.want))
          << tc.name << ": " << (r ? "decoded" : r.error().Text());
      continue;
    }
    EXPECT_TRUE(r.has_value()) << tc.name << ": " << r.error().Text();
    if (!r) continue;
    // Code 3 expects the raw bytes back, and code 1 expects the palette colours; alpha is checked
    // at the last pixel.
    EXPECT_EQ(AreaBgr(d, 0, 0, 4, 4), tc.code == 3 ? t.raw : t.palette_bgr) << tc.name;
    EXPECT_EQ(PixelAt(d, 3, 3)[3], 255) << tc.name;
  }
}

// A packet whose last tile is bad fails, but the tiles before it are painted.
TEST(DecoderTest, BadTileAfterGoodOnesStillPaintsThem) {
  const SmallTile t;
  // Four 4 × 4 tiles side by side on a 16 × 4 picture. Only the last one, an invalid two-byte
  // stream, fails; the second and third carry data beyond what the tile needs.
  const auto packet = Builder(true, 16, 4, 4)
                          .Solid(0, 0, 4, 4, 1, 2, 3)
                          .Tile(4, 0, 4, 4, 3, Deflate(Cat(t.raw, base::Bytes(5000, 1))))
                          .Tile(8, 0, 4, 4, 1, Cat(StoredBlock(t.palette, false), {0xFF}))
                          .Tile(12, 0, 4, 4, 3, base::Bytes{0xFF, 0xFF})
                          .bytes;
  Decoder d;
  auto r = d.Decode(packet);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrDeflateCorrupt)) << r.error().Text();
  base::Bytes solid;
  for (int i = 0; i < 16; ++i) solid.insert(solid.end(), {1, 2, 3});
  EXPECT_EQ(AreaBgr(d, 0, 0, 4, 4), solid);
  EXPECT_EQ(AreaBgr(d, 4, 0, 4, 4), t.raw);
  EXPECT_EQ(AreaBgr(d, 8, 0, 4, 4), t.palette_bgr);
  // The failed tile's area keeps the zeros of the fresh picture.
  EXPECT_EQ(AreaBgr(d, 12, 0, 4, 4), base::Bytes(48, 0));
}

TEST(DecoderTest, GreyscaleJpegGivesEqualChannels) {
  Decoder d;
  // Grey sampling makes the JPEG single-channel, which must be spread over blue, green and red.
  auto r = d.Decode(Builder(true, 16, 8, 1).Tile(0, 0, 16, 8, 2, MakeJpeg(16, 8, true)).bytes);
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  bool varied = false;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint8_t* p = PixelAt(d, x, y);
      EXPECT_EQ(p[0], p[1]);
      EXPECT_EQ(p[1], p[2]);
      EXPECT_EQ(p[3], 255);
      varied = varied || p[0] != PixelAt(d, 0, 0)[0];
    }
  }
  EXPECT_TRUE(varied);
}

TEST(DecoderTest, ProgressiveJpegIsRefused) {
  base::Bytes pix(16 * 16 * 4, 128);
  tjhandle tj = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // Same parameters as MakeJpeg apart from TJFLAG_PROGRESSIVE, so only the progressive mode can
  // cause the refusal.
  ASSERT_EQ(tjCompress2(tj, pix.data(), 16, 64, 16, TJPF_BGRX, &buf, &size, TJSAMP_420, 80,
                        TJFLAG_PROGRESSIVE),
            0);
  const base::Bytes jpeg(buf, buf + size);
  tjFree(buf);
  tjDestroy(tj);
  Decoder d;
  auto r = d.Decode(Builder(true, 16, 16, 1).Tile(0, 0, 16, 16, 2, jpeg).bytes);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrJpegUnsupported));
}

// Many tiles go to several workers; one bad tile fails the packet while the
// others still land in the picture.
TEST(DecoderTest, ParallelDecodeReportsAFailingTile) {
  // Sixteen 64 × 64 tiles in a 1024 × 64 row; tile 11 carries a corrupt stream and each other tile
  // i is solid with blue i.
  Builder b(true, 64 * 16, 64, 16);
  for (int i = 0; i < 16; ++i) {
    if (i == 11) {
      b.Tile(i * 64, 0, 64, 64, 3, base::Bytes{0xFF, 0xFF});
    } else {
      b.Solid(i * 64, 0, 64, 64, static_cast<uint8_t>(i), 0, 0);
    }
  }
  Decoder d;
  auto r = d.Decode(b.bytes);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrDeflateCorrupt));
  // Pixel (963, 5) lies in tile 15, which comes after the failing one, and is still painted.
  EXPECT_EQ(PixelAt(d, 15 * 64 + 3, 5)[0], 15);
  EXPECT_EQ(PixelAt(d, 15 * 64 + 3, 5)[3], 255);
}

TEST(DecoderTest, OverlappingTilesDecode) {
  Builder b(true, 64, 64, 12);
  // Tile i starts at (i, i) with side 64−i, so every tile reaches (63, 63), while only tile 0
  // covers (0, 0).
  for (int i = 0; i < 12; ++i) b.Solid(i, i, 64 - i, 64 - i, static_cast<uint8_t>(i), 1, 1);
  Decoder d;
  auto r = d.Decode(b.bytes);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->rects.size(), 12u);
  EXPECT_EQ(PixelAt(d, 63, 63)[0], 11);  // decoded in order on one worker
  EXPECT_EQ(PixelAt(d, 0, 0)[0], 0);
}

}  // namespace
}  // namespace quillmoor::codec
