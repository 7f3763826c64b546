/*
 * Checks the frame encoder through the packets it returns: each test draws Canvas images, encodes
 * them, parses the bytes with ParseOrDie and checks tile positions, sizes and codes, and the
 * Pending count. Clocked supplies a clock that moves only when a test adds to it, so Refine's
 * delay can be reached to the nanosecond. Exact tiles are checked by decoding them again and
 * comparing pixels. The path that hands frame buffers to the encoder is checked against a second
 * encoder that is fed the same frames.
 */
#include "codec/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "codec/decoder.h"
#include "codec/packet.h"
#include "codec/test_util.h"

namespace quillmoor::codec {
namespace {

using namespace std::chrono_literals;
using testing::FillTileColours;
using testing::FillTileNoise;
using testing::ParseOrDie;

// Nonzero because the encoder stores 0 for a tile that is exact, so a lossy tile sent at time 0
// would look exact.
constexpr int64_t kStart = 1'700'000'000'000'000'000;

// An encoder with a hand-driven clock and two workers, so the row hand-out runs.
struct Clocked {
  int64_t now = kStart;
  Encoder enc;
  // The clock lambda captures `this`, so a Clocked must stay where it was built: a copy or move
  // would leave the encoder reading the old object's `now`.
  explicit Clocked(Quality q, int workers = 2)
      : enc(q, EncoderOptions{workers, [this] { return now; }}) {}

  // Expects a packet. A failure or a missing packet is reported through EXPECT and gives an empty
  // Parsed, so the caller's size checks fail instead of reading a packet that is not there.
  testing::Parsed Encode(const Frame& f) {
    auto r = enc.Encode(f);
    EXPECT_TRUE(r.has_value());
    EXPECT_TRUE(r && r->has_value());
    return r && *r ? ParseOrDie(**r) : testing::Parsed{};
  }
  // True only for a successful call with no packet; an error counts as false.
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
  // The solid tile's three data bytes are rgb 0x112233 in the frame's blue, green, red byte order.
  const base::Bytes want = {'T', 1, 0, 2, 0, 1, 0, 0, 0, 1,        // head
                            0, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 3,  // tile head
                            0x33, 0x22, 0x11};                      // blue, green, red
  EXPECT_EQ(**r, want);
}

TEST(EncoderTest, FirstFrameIsCompleteEvenWithEmptyDirtyList) {
  Clocked e(Quality::kBalanced);
  const Canvas c = Solid(130, 70, 0x404040);
  Frame f = c.AsFrame();
  // A present but empty list normally means nothing changed, yet the first frame must still send
  // every tile.
  f.Dirty = std::vector<Rect>{};
  const auto p = e.Encode(f);
  EXPECT_TRUE(p.head.complete);
  ASSERT_EQ(p.tiles.size(), 6u);
  // 130 = 64 + 64 + 2 and 70 = 64 + 6, so the grid is 3 × 2 and the edge tiles are 2 wide or 6
  // tall.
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
  // Boundaries of the classification: 1 colour is solid, 2 to 256 are palette and 257 is lossy. At
  // "lossless" the 257-colour tile goes raw instead of JPEG.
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
    // Only a JPEG tile leaves a lossy tile for refinement.
    EXPECT_EQ(e.enc.Pending(), tc.code == TileCode::kJpeg ? 1 : 0) << tc.colours;
  }
}

// Screen-like tiles: runs of one colour of every length, starting anywhere, the
// fourth byte varying within a run, and widths not a multiple of 4. Up to 256
// colours the tile travels exactly; a 257th colour, however short its run, makes
// it lossy.
TEST(EncoderTest, RunsOfColoursClassifyExactly) {
  struct Case {
    int width;
    int colours;
    TileCode code;
  };
  const Case cases[] = {
      {64, 2, TileCode::kPalette},   {61, 5, TileCode::kPalette}, {64, 256, TileCode::kPalette},
      {63, 256, TileCode::kPalette}, {64, 257, TileCode::kJpeg},  {62, 257, TileCode::kJpeg},
  };
  for (const Case& tc : cases) {
    Canvas c(tc.width, 64);
    // The seed is fixed for each case, so a failing case repeats with the same pixels.
    uint32_t seed = static_cast<uint32_t>(tc.width * 1000 + tc.colours);
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    size_t at = 0;
    for (int k = 0; at < c.pix.size(); ++k) {
      // Every colour once at first, then at random; runs of 1 to 9 pixels.
      const int colour = k < tc.colours ? k : static_cast<int>(next() % tc.colours);
      // 0x010203 is odd, so colours 0 to 256 give distinct low 24 bits, which are the only bytes
      // written.
      const uint32_t rgb = static_cast<uint32_t>(colour) * 0x010203u + 0x102030u;
      // Run lengths of 1 to 9 come from the generator's bits above the low 8. `at` moves 4 bytes
      // per pixel, and a run stops early at the end of the image.
      for (uint32_t n = 1 + (next() >> 8) % 9; n > 0 && at < c.pix.size(); --n, at += 4) {
        const uint8_t px[4] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                               static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(next())};
        std::copy_n(px, 4, c.pix.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    Clocked e(Quality::kBalanced);
    auto r = e.enc.Encode(c.AsFrame());
    ASSERT_TRUE(r && *r) << tc.width << "/" << tc.colours;
    const auto p = ParseOrDie(**r);
    ASSERT_EQ(p.tiles.size(), 1u);
    EXPECT_EQ(p.tiles[0].head.code, tc.code) << tc.width << "/" << tc.colours;
    // Only palette tiles must travel exactly, so only they are decoded and compared.
    if (tc.code != TileCode::kPalette) continue;
    Decoder d;
    ASSERT_TRUE(d.Decode(**r).has_value());
    for (size_t i = 0; i < c.pix.size(); i += 4) {
      // Compares 3 bytes per pixel (i to i + 3), leaving out the meaningless fourth byte.
      ASSERT_TRUE(std::equal(c.pix.begin() + static_cast<std::ptrdiff_t>(i),
                             c.pix.begin() + static_cast<std::ptrdiff_t>(i + 3),
                             d.Pix().begin() + static_cast<std::ptrdiff_t>(i)))
          << tc.width << "/" << tc.colours << " pixel " << i / 4;
    }
  }
}

// The 100-pixel row holds a 64-wide and a 36-wide noise tile. They go out as one JPEG run, but
// both grid tiles count as pending.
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
  // Column 3 gets a single colour, so it is sent as solid and splits the lossy run.
  FillTileColours(c, 3, 0, 1, 0);
  const auto p = e.Encode(c.AsFrame());
  ASSERT_EQ(p.tiles.size(), 3u);
  // Columns 0 to 2 give one run at x 0, 192 wide. Columns 4 to 5 give one run at x 256, 128 wide.
  const struct { TileCode code; int x, w; } want[] = {
      {TileCode::kJpeg, 0, 192}, {TileCode::kSolid, 192, 64}, {TileCode::kJpeg, 256, 128}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p.tiles[i].head.code, want[i].code) << i;
    EXPECT_EQ(p.tiles[i].head.x, want[i].x) << i;
    EXPECT_EQ(p.tiles[i].head.w, want[i].w) << i;
  }
  // An unchanged tile also ends a run: change columns 0, 1 and 4 only.
  for (int col : {0, 1, 4}) FillTileNoise(c, col, 0, 100u + static_cast<uint32_t>(col));
  // With only columns 0, 1 and 4 changed, the unchanged columns 2, 3 and 5 end the runs: 0 to 128
  // and 256 to 320.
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
  // The change at x 70 to 80, y 10 to 20 lies in tile column 1, row 0 (x 64 to 128). "clipped"
  // still reaches x 100 once it is cut to the image. "inverted" has min above max, so Rect::Empty
  // holds. "elsewhere" covers only tile (0, 1).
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
    // A black rectangle on a solid tile leaves 2 colours, so the tile is a palette tile.
    EXPECT_EQ(p.tiles[0].head.code, TileCode::kPalette) << tc.name;
  }
}

TEST(EncoderTest, SizeChangeAndResetSendCompleteImages) {
  Clocked e(Quality::kBalanced);
  const Canvas a = Solid(64, 64, 1), b = Solid(128, 64, 1);
  EXPECT_TRUE(e.Encode(a.AsFrame()).head.complete);
  const auto resized = e.Encode(b.AsFrame());
  EXPECT_TRUE(resized.head.complete);
  // Widening from 64 to 128 gives a 2 × 1 grid, and every tile is sent.
  EXPECT_EQ(resized.tiles.size(), 2u);
  EXPECT_TRUE(e.EncodeGivesNothing(b.AsFrame()));
  // Reset blanks the previous image, so the same unchanged frame is sent complete again.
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
    // Column 0 is noise and goes lossy. Column 1 has 5 colours and goes exact, so exactly one tile
    // is pending.
    FillTileColours(c, 1, 0, 5, 3);
    e.Encode(c.AsFrame());
    EXPECT_EQ(e.enc.Pending(), 1);
    // One nanosecond short of the 250 ms delay. The next step adds 1 to reach it exactly, which
    // shows the delay is counted as "at least".
    e.now += 249'999'999;
    auto early = e.enc.Refine(48, 250ms);
    ASSERT_TRUE(early.has_value());
    EXPECT_FALSE(early->has_value());
    e.now += 1;
    auto late = e.enc.Refine(48, 250ms);
    ASSERT_TRUE(late.has_value());
    if (!tc.code) {
      // "speed" keeps its tile pending yet never refines it.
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
    // A refined tile leaves the lossy state, so it is not sent again however much time passes.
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
    // 100 lossy tiles refined 48 at a time give 48, 48 and 4. The fourth call gives no packet and
    // ends the loop.
    auto r = e.enc.Refine(48, 250ms);
    ASSERT_TRUE(r.has_value());
    if (!*r) break;
    const auto p = ParseOrDie(**r);
    counts.push_back(p.tiles.size());
    // Refinement sends single grid tiles, never runs.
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
  // Overwriting the lossy tile with 3 colours sends it exactly, which clears its lossy time.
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
  // 640 = 10 × 64 and 360 = 5 × 64 + 40, so the grid has 10 × 6 = 60 tiles.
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
  // Even with no delay, there is nothing to refine before a frame.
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
  // The cases: width 0; a height one above the size limit; a stride of 28 bytes, under the 4 × 8 =
  // 32 a row needs; and 255 bytes, one short of 8 rows of 32.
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

// An encoder given its frames' buffers keeps them as its previous image and
// hands older ones back. It must send exactly what an encoder that copies the
// changed tiles sends, while its caller fills each handed-back buffer anew, the
// other caller edits its one picture in place after every frame, and a dirty
// list misses a change (which must go out once the tile is compared).
TEST(EncoderTest, GivenFramesGiveTheSamePacketsAsBorrowedOnes) {
  // `borrowing` always copies changed tiles. `given` receives each frame's own buffer, and its
  // packets must match byte for byte.
  Clocked borrowing(Quality::kBalanced), given(Quality::kBalanced);
  // 320 × 192 is 5 × 3 tiles of 64.
  Canvas c = MakeScreen(ScreenKind::kMixed, 320, 192, 3);  // 5 × 3 tiles
  // A copy of the first image, used later to put tile (1, 0) back as it was.
  const Canvas first = c;
  const auto nothing = [](Canvas&) {};
  struct Step {
    const char* name;
    std::function<void(Canvas&)> edit;
    std::optional<std::vector<Rect>> dirty;
    std::optional<size_t> tiles;  // of an incremental packet; nothing: no packet
    bool kept;                    // the given buffer becomes the previous image
  };
  const Step steps[] = {
      {"first frame", nothing, std::nullopt, std::nullopt, true},
      {"tile (1, 0) edited", [](Canvas& x) { FillTileColours(x, 1, 0, 5, 9); }, std::nullopt, 1,
       true},
      {"(2, 1) and (3, 1) edited, dirty list misses (3, 1)",
       [](Canvas& x) {
         FillTileNoise(x, 2, 1, 4);
         x.FillRect({200, 70, 220, 90}, 0x123456);
       },
       std::vector<Rect>{{128, 64, 192, 128}}, 1, false},
      {"all compared: (3, 1) goes now", nothing, std::nullopt, 1, true},
      {"(1, 0) back as it first was",
       [&](Canvas& x) {
         for (int y = 0; y < 64; ++y) {
           // Byte offset of tile column 1 in row y, which assumes rows of exactly 4 × w bytes.
           const size_t at = (static_cast<size_t>(y) * x.w + 64) * 4;
           std::copy_n(first.pix.begin() + at, 64 * 4, x.pix.begin() + at);
         }
       },
       std::nullopt, 1, true},
      {"unchanged", nothing, std::nullopt, std::nullopt, true},
      {"(4, 2) edited, empty dirty list", [](Canvas& x) { x.FillRect({260, 140, 300, 180}, 7); },
       std::vector<Rect>{}, std::nullopt, false},
      {"dirty list covering all: (4, 2) goes now", nothing, std::vector<Rect>{{0, 0, 320, 192}},
       1, true},
  };
  base::Bytes grab;  // the given encoder's caller's buffer
  for (const Step& step : steps) {
    step.edit(c);
    Frame f = c.AsFrame();
    f.Dirty = step.dirty;
    auto want = borrowing.enc.Encode(f);
    // The buffer handed back has unspecified size and contents, so it is refilled in full with the
    // current picture.
    grab.assign(c.pix.begin(), c.pix.end());
    const uint8_t* grabbed = grab.data();
    // The frame views `grab`, which is also passed as `pixels`, so this is the frame's own buffer
    // the encoder may keep.
    auto got = given.enc.Encode(Frame{c.w, c.h, c.Stride(), grab, step.dirty}, grab);
    ASSERT_TRUE(want.has_value() && got.has_value()) << step.name;
    EXPECT_EQ(*got, *want) << step.name;
    // When the encoder keeps the buffer, it hands back its former previous image, so the data
    // pointer changes.
    EXPECT_EQ(grab.data() != grabbed, step.kept) << step.name;
    if (step.tiles) {
      ASSERT_TRUE(want->has_value()) << step.name;
      const auto p = ParseOrDie(**want);
      EXPECT_FALSE(p.head.complete) << step.name;
      EXPECT_EQ(p.tiles.size(), *step.tiles) << step.name;
    } else if (step.name != steps[0].name) {
      EXPECT_FALSE(want->has_value()) << step.name;
    }
  }
  // A buffer that is not the frame's is neither kept nor touched.
  base::Bytes other(c.pix.size(), 1);
  const uint8_t* kept = other.data();
  auto r = given.enc.Encode(c.AsFrame(), other);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(other.data(), kept);
  EXPECT_EQ(other, base::Bytes(c.pix.size(), 1));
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
