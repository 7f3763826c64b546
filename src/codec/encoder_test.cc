#include "codec/encoder.h"

#include <gtest/gtest.h>

#include "codec/packet.h"
#include "codec/test_util.h"

namespace quillmoor::codec {
namespace {

using namespace std::chrono_literals;
using testing::FillTileColours;
using testing::FillTileNoise;
using testing::ParseOrDie;

constexpr int64_t kStart = 1'700'000'000'000'000'000;

// An encoder with a hand-driven clock and two workers, so the row hand-out runs.
struct Clocked {
  int64_t now = kStart;
  Encoder enc;
  explicit Clocked(Quality q, int workers = 2)
      : enc(q, EncoderOptions{workers, [this] { return now; }}) {}

  testing::Parsed Encode(const Frame& f) {
    auto r = enc.Encode(f);
    EXPECT_TRUE(r.has_value());
    EXPECT_TRUE(r && r->has_value());
    return r && *r ? ParseOrDie(**r) : testing::Parsed{};
  }
  bool EncodeGivesNothing(const Frame& f) {
    auto r = enc.Encode(f);
    return r.has_value() && !r->has_value();
  }
};

Canvas Solid(int w, int h, uint32_t rgb) {
  Canvas c(w, h);
  c.FillRect({0, 0, w, h}, rgb);
  return c;
}

TEST(EncoderTest, PacketBytesOfATinyImage) {
  Clocked e(Quality::kBalanced);
  const Canvas c = Solid(2, 1, 0x112233);
  auto r = e.enc.Encode(c.AsFrame());
  ASSERT_TRUE(r && *r);
  const base::Bytes want = {'T', 1, 0, 2, 0, 1, 0, 0, 0, 1,        // head
                            0, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 3,  // tile head
                            0x33, 0x22, 0x11};                      // blue, green, red
  EXPECT_EQ(**r, want);
}

TEST(EncoderTest, FirstFrameIsCompleteEvenWithEmptyDirtyList) {
  Clocked e(Quality::kBalanced);
  const Canvas c = Solid(130, 70, 0x404040);
  Frame f = c.AsFrame();
  f.Dirty = std::vector<Rect>{};
  const auto p = e.Encode(f);
  EXPECT_TRUE(p.head.complete);
  ASSERT_EQ(p.tiles.size(), 6u);
  const TileHead want[] = {{0, 0, 64, 64},  {64, 0, 64, 64},  {128, 0, 2, 64},
                           {0, 64, 64, 6},  {64, 64, 64, 6},  {128, 64, 2, 6}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(p.tiles[i].head.x, want[i].x) << i;
    EXPECT_EQ(p.tiles[i].head.y, want[i].y) << i;
    EXPECT_EQ(p.tiles[i].head.w, want[i].w) << i;
    EXPECT_EQ(p.tiles[i].head.h, want[i].h) << i;
    EXPECT_EQ(p.tiles[i].head.code, TileCode::kSolid) << i;
  }
  // Same pixels, nothing may have changed: no packet at all.
  EXPECT_TRUE(e.EncodeGivesNothing(c.AsFrame()));
}

TEST(EncoderTest, ClassifiesTilesByColourCount) {
  struct Case {
    int colours;
    Quality quality;
    TileCode code;
  };
  const Case cases[] = {
      {1, Quality::kBalanced, TileCode::kSolid},   {2, Quality::kBalanced, TileCode::kPalette},
      {256, Quality::kBalanced, TileCode::kPalette}, {257, Quality::kBalanced, TileCode::kJpeg},
      {257, Quality::kSpeed, TileCode::kJpeg},     {257, Quality::kLossless, TileCode::kRaw},
      {256, Quality::kLossless, TileCode::kPalette},
  };
  for (const Case& tc : cases) {
    Clocked e(tc.quality);
    Canvas c(64, 64);
    FillTileColours(c, 0, 0, tc.colours, 7);
    const auto p = e.Encode(c.AsFrame());
    ASSERT_EQ(p.tiles.size(), 1u) << tc.colours;
    EXPECT_EQ(p.tiles[0].head.code, tc.code) << tc.colours << " colours";
    if (tc.code == TileCode::kSolid) {
      EXPECT_EQ(p.tiles[0].data.size(), 3u);
    }
    EXPECT_EQ(e.enc.Pending(), tc.code == TileCode::kJpeg ? 1 : 0) << tc.colours;
  }
}

TEST(EncoderTest, RunOverHundredPixelWideImageIsOneJpeg) {
  Clocked e(Quality::kBalanced);
  Canvas c(100, 64);
  FillTileNoise(c, 0, 0, 1);
  FillTileNoise(c, 1, 0, 2);
  const auto p = e.Encode(c.AsFrame());
  ASSERT_EQ(p.tiles.size(), 1u);
  EXPECT_EQ(p.tiles[0].head.code, TileCode::kJpeg);
  EXPECT_EQ(p.tiles[0].head.x, 0);
  EXPECT_EQ(p.tiles[0].head.w, 100);
  EXPECT_EQ(p.tiles[0].head.h, 64);
  EXPECT_EQ(e.enc.Pending(), 2);
}

TEST(EncoderTest, RunsSplitAtExactTilesWithinARow) {
  Clocked e(Quality::kHigh);
  Canvas c(6 * 64, 64);
  for (int col : {0, 1, 2, 4, 5}) FillTileNoise(c, col, 0, static_cast<uint32_t>(col));
  FillTileColours(c, 3, 0, 1, 0);
  const auto p = e.Encode(c.AsFrame());
  ASSERT_EQ(p.tiles.size(), 3u);
  const struct { TileCode code; int x, w; } want[] = {
      {TileCode::kJpeg, 0, 192}, {TileCode::kSolid, 192, 64}, {TileCode::kJpeg, 256, 128}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p.tiles[i].head.code, want[i].code) << i;
    EXPECT_EQ(p.tiles[i].head.x, want[i].x) << i;
    EXPECT_EQ(p.tiles[i].head.w, want[i].w) << i;
  }
  // An unchanged tile also ends a run: change columns 0, 1 and 4 only.
  for (int col : {0, 1, 4}) FillTileNoise(c, col, 0, 100u + static_cast<uint32_t>(col));
  const auto q = e.Encode(c.AsFrame());
  ASSERT_EQ(q.tiles.size(), 2u);
  EXPECT_EQ(q.tiles[0].head.x, 0);
  EXPECT_EQ(q.tiles[0].head.w, 128);
  EXPECT_EQ(q.tiles[1].head.x, 256);
  EXPECT_EQ(q.tiles[1].head.w, 64);
}

TEST(EncoderTest, DirtyListDecidesWhichTilesAreCompared) {
  struct Case {
    const char* name;
    std::optional<std::vector<Rect>> dirty;
    size_t tiles;  // tiles sent after the tile at column 1, row 0 changed
  };
  const Case cases[] = {
      {"absent", std::nullopt, 1},
      {"empty", std::vector<Rect>{}, 0},
      {"covering", std::vector<Rect>{{70, 10, 80, 20}}, 1},
      {"elsewhere", std::vector<Rect>{{0, 64, 64, 128}}, 0},
      {"clipped", std::vector<Rect>{{100, -50, 5000, 10}}, 1},
      {"outside", std::vector<Rect>{{300, 300, 400, 400}}, 0},
      {"inverted", std::vector<Rect>{{80, 20, 70, 10}}, 0},
      {"whole screen", std::vector<Rect>{{0, 0, 192, 128}}, 1},
  };
  for (const Case& tc : cases) {
    Clocked e(Quality::kBalanced);
    Canvas c = Solid(192, 128, 0xABCDEF);
    e.Encode(c.AsFrame());
    c.FillRect({70, 10, 80, 20}, 0x000000);
    Frame f = c.AsFrame();
    f.Dirty = tc.dirty;
    auto r = e.enc.Encode(f);
    ASSERT_TRUE(r.has_value()) << tc.name;
    if (tc.tiles == 0) {
      EXPECT_FALSE(r->has_value()) << tc.name;
      continue;
    }
    ASSERT_TRUE(r->has_value()) << tc.name;
    const auto p = ParseOrDie(**r);
    EXPECT_FALSE(p.head.complete) << tc.name;
    ASSERT_EQ(p.tiles.size(), tc.tiles) << tc.name;
    EXPECT_EQ(p.tiles[0].head.x, 64) << tc.name;
    EXPECT_EQ(p.tiles[0].head.code, TileCode::kPalette) << tc.name;
  }
}

TEST(EncoderTest, SizeChangeAndResetSendCompleteImages) {
  Clocked e(Quality::kBalanced);
  const Canvas a = Solid(64, 64, 1), b = Solid(128, 64, 1);
  EXPECT_TRUE(e.Encode(a.AsFrame()).head.complete);
  const auto resized = e.Encode(b.AsFrame());
  EXPECT_TRUE(resized.head.complete);
  EXPECT_EQ(resized.tiles.size(), 2u);
  EXPECT_TRUE(e.EncodeGivesNothing(b.AsFrame()));
  e.enc.Reset();
  const auto again = e.Encode(b.AsFrame());
  EXPECT_TRUE(again.head.complete);
  EXPECT_EQ(again.tiles.size(), 2u);
}

TEST(EncoderTest, RefineWaitsForTheDelayThenSendsOnce) {
  struct Case {
    Quality quality;
    std::optional<TileCode> code;  // nothing: this quality never refines
  };
  const Case cases[] = {{Quality::kBalanced, TileCode::kJpeg},
                        {Quality::kHigh, TileCode::kRaw},
                        {Quality::kSpeed, std::nullopt}};
  for (const Case& tc : cases) {
    Clocked e(tc.quality);
    Canvas c(128, 64);
    FillTileNoise(c, 0, 0, 3);
    FillTileColours(c, 1, 0, 5, 3);
    e.Encode(c.AsFrame());
    EXPECT_EQ(e.enc.Pending(), 1);
    e.now += 249'999'999;
    auto early = e.enc.Refine(48, 250ms);
    ASSERT_TRUE(early.has_value());
    EXPECT_FALSE(early->has_value());
    e.now += 1;
    auto late = e.enc.Refine(48, 250ms);
    ASSERT_TRUE(late.has_value());
    if (!tc.code) {
      EXPECT_FALSE(late->has_value());
      continue;
    }
    ASSERT_TRUE(late->has_value());
    const auto p = ParseOrDie(**late);
    EXPECT_FALSE(p.head.complete);
    ASSERT_EQ(p.tiles.size(), 1u);
    EXPECT_EQ(p.tiles[0].head.code, *tc.code);
    EXPECT_EQ(p.tiles[0].head.x, 0);
    EXPECT_EQ(e.enc.Pending(), 0);
    e.now += 1'000'000'000;
    auto after = e.enc.Refine(48, 250ms);
    ASSERT_TRUE(after.has_value());
    EXPECT_FALSE(after->has_value());
  }
}

TEST(EncoderTest, RefineCapsTheTileCount) {
  Clocked e(Quality::kBalanced);
  Canvas c(10 * 64, 10 * 64);
  for (int r = 0; r < 10; ++r) {
    for (int col = 0; col < 10; ++col) {
      FillTileNoise(c, col, r, static_cast<uint32_t>(r * 10 + col));
    }
  }
  e.Encode(c.AsFrame());
  EXPECT_EQ(e.enc.Pending(), 100);
  e.now += 1'000'000'000;
  std::vector<size_t> counts;
  for (int i = 0; i < 4; ++i) {
    auto r = e.enc.Refine(48, 250ms);
    ASSERT_TRUE(r.has_value());
    if (!*r) break;
    const auto p = ParseOrDie(**r);
    counts.push_back(p.tiles.size());
    for (const auto& t : p.tiles) EXPECT_EQ(t.head.w, 64);
  }
  EXPECT_EQ(counts, (std::vector<size_t>{48, 48, 4}));
}

TEST(EncoderTest, LossyTileSentExactlyLeavesTheLossyState) {
  Clocked e(Quality::kBalanced);
  Canvas c(64, 64);
  FillTileNoise(c, 0, 0, 1);
  e.Encode(c.AsFrame());
  EXPECT_EQ(e.enc.Pending(), 1);
  FillTileColours(c, 0, 0, 3, 1);
  const auto p = e.Encode(c.AsFrame());
  ASSERT_EQ(p.tiles.size(), 1u);
  EXPECT_EQ(p.tiles[0].head.code, TileCode::kPalette);
  EXPECT_EQ(e.enc.Pending(), 0);
  e.now += 1'000'000'000;
  auto r = e.enc.Refine(48, 250ms);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
}

TEST(EncoderTest, LosslessNeverGoesLossy) {
  Clocked e(Quality::kLossless);
  const Canvas c = MakeScreen(ScreenKind::kMixed, 640, 360, 5);
  const auto p = e.Encode(c.AsFrame());
  EXPECT_EQ(p.tiles.size(), 60u);
  for (const auto& t : p.tiles) EXPECT_NE(t.head.code, TileCode::kJpeg);
  EXPECT_EQ(e.enc.Pending(), 0);
  e.now += 10'000'000'000;
  auto r = e.enc.Refine(48, 250ms);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
}

TEST(EncoderTest, RefineBeforeAnyFrameGivesNothing) {
  Clocked e(Quality::kHigh);
  auto r = e.enc.Refine(48, 0ms);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
}

TEST(EncoderTest, RejectsMalformedFrames) {
  const Canvas c = Solid(8, 8, 0);
  struct Case {
    const char* name;
    Frame frame;
  };
  const Case cases[] = {
      {"zero width", Frame{0, 8, 32, c.pix, std::nullopt}},
      {"too tall", Frame{8, kMaxSide + 1, 32, c.pix, std::nullopt}},
      {"short stride", Frame{8, 8, 28, c.pix, std::nullopt}},
      {"short pixels", Frame{8, 8, 32, base::ByteSpan(c.pix).first(8 * 32 - 1), std::nullopt}},
  };
  for (const Case& tc : cases) {
    Clocked e(Quality::kBalanced);
    auto r = e.enc.Encode(tc.frame);
    ASSERT_FALSE(r.has_value()) << tc.name;
    EXPECT_TRUE(r.error().Is(ErrBadFrame)) << tc.name;
  }
}

TEST(EncoderTest, WiderStrideIsRespected) {
  // Rows 40 bytes apart for an 8-pixel image; the padding changes between frames
  // and must not count as a change.
  base::Bytes pix(40 * 8, 0x55);
  Clocked e(Quality::kBalanced);
  e.Encode(Frame{8, 8, 40, pix, std::nullopt});
  for (int y = 0; y < 8; ++y) pix[static_cast<size_t>(y) * 40 + 36] = 0;
  EXPECT_TRUE(e.EncodeGivesNothing(Frame{8, 8, 40, pix, std::nullopt}));
}

TEST(QualityTest, NamesRoundTrip) {
  for (Quality q : {Quality::kSpeed, Quality::kBalanced, Quality::kHigh, Quality::kLossless}) {
    EXPECT_EQ(QualityFromName(QualityName(q)), q);
  }
  EXPECT_EQ(QualityName(Quality::kBalanced), "balanced");
  EXPECT_FALSE(QualityFromName("ultra").has_value());
  EXPECT_EQ(JpegQuality(Quality::kSpeed), 45);
  EXPECT_EQ(JpegQuality(Quality::kBalanced), 72);
  EXPECT_EQ(JpegQuality(Quality::kHigh), 88);
}

}  // namespace
}  // namespace quillmoor::codec
