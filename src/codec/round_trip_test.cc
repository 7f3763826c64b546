// Property test: random images and random edits, encoded and decoded frame by
// frame, must reproduce the source exactly wherever the last tile sent was exact,
// and within a stated error wherever it was JPEG.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/test_util.h"

namespace quillmoor::codec {
namespace {

using namespace std::chrono_literals;

// Error bounds of lossy tiles, as mean absolute error per colour channel: the
// largest allowed for any one grid tile (tiles where coloured text crosses a
// photo are the worst), and for the mean over every lossy tile checked. The
// photo-like content is smooth with ±6 noise, as camera images and video are.
struct Bound {
  double tile;
  double mean;
};
Bound LossyBound(Quality q) {
  switch (q) {
    case Quality::kSpeed:
      return {22.0, 10.0};
    case Quality::kBalanced:
      return {18.0, 8.0};
    default:
      return {6.0, 3.5};
  }
}
constexpr double kRefinedJpegBound = 4.0;  // any tile after a JPEG 92 refinement

class RoundTrip {
 public:
  RoundTrip(Quality q, int w, int h, uint32_t seed)
      : q_(q),
        src_(MakeScreen(ScreenKind::kMixed, w, h, seed)),
        enc_(q, EncoderOptions{2, [this] { return now_; }}),
        cols_((w + kTileSize - 1) / kTileSize),
        lossy_(static_cast<size_t>(cols_) * ((h + kTileSize - 1) / kTileSize), 0),
        rng_(seed) {}

  Canvas& src() { return src_; }

  // One random edit of the source; returns the rectangle changed.
  Rect Edit() {
    const int x0 = Uniform(src_.w), y0 = Uniform(src_.h);
    const Rect r{x0, y0, x0 + 1 + Uniform(std::min(200, src_.w - x0)),
                 y0 + 1 + Uniform(std::min(150, src_.h - y0))};
    switch (Uniform(4)) {
      case 0:
        src_.FillRect(r, static_cast<uint32_t>(rng_()));
        break;
      case 1:
        src_.DrawText(r.min_x, r.min_y, "texto novo", static_cast<uint32_t>(rng_()));
        return {r.min_x, r.min_y, r.min_x + 72, r.min_y + 8};
      default:
        src_.PaintPhoto(r, static_cast<uint32_t>(rng_()));
        break;
    }
    return r;
  }

  // Encodes the source with `dirty`, decodes the packet (if any) and checks.
  void Step(std::optional<std::vector<Rect>> dirty, const char* what) {
    Frame f = src_.AsFrame();
    f.Dirty = std::move(dirty);
    auto packet = enc_.Encode(f);
    ASSERT_TRUE(packet.has_value()) << packet.error().Text();
    if (*packet) Apply(**packet, LossyBound(q_).tile);
    Check(what);
  }

  // Refines until nothing is left, then checks.
  void RefineAll() {
    now_ += 1'000'000'000;
    for (int i = 0; i < 1000; ++i) {
      auto packet = enc_.Refine(48, 250ms);
      ASSERT_TRUE(packet.has_value());
      if (!*packet) break;
      Apply(**packet, kRefinedJpegBound);
    }
    Check("after refinement");
  }

  // Mean error over every lossy tile checked so far (0 when there was none).
  double MeanLossyError() const { return mae_count_ ? mae_sum_ / mae_count_ : 0; }

  int LossyTiles() const {
    int n = 0;
    for (double b : lossy_) n += b > 0;
    return n;
  }

 private:
  int Uniform(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  void Apply(const base::Bytes& packet, double bound) {
    auto r = dec_.Decode(packet);
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    for (const auto& t : testing::ParseOrDie(packet).tiles) {
      for (int x = t.head.x; x < t.head.x + t.head.w; x += kTileSize) {
        const size_t i = static_cast<size_t>(t.head.y / kTileSize) * cols_ + x / kTileSize;
        lossy_[i] = t.head.code == TileCode::kJpeg ? bound : 0;
      }
    }
    now_ += 40'000'000;
  }

  void Check(const char* what) {
    ASSERT_EQ(dec_.W(), src_.w);
    ASSERT_EQ(dec_.H(), src_.h);
    for (size_t i = 0; i < lossy_.size(); ++i) CheckTile(i, what);
  }

  void CheckTile(size_t index, const char* what) {
    const int x0 = static_cast<int>(index % cols_) * kTileSize;
    const int y0 = static_cast<int>(index / cols_) * kTileSize;
    const int x1 = std::min(src_.w, x0 + kTileSize), y1 = std::min(src_.h, y0 + kTileSize);
    long diff = 0, alpha_faults = 0, exact_faults = 0;
    for (int y = y0; y < y1; ++y) {
      const size_t row = static_cast<size_t>(y) * src_.w * 4;
      for (int x = x0; x < x1; ++x) {
        const uint8_t* s = src_.pix.data() + row + 4 * x;
        const uint8_t* d = dec_.Pix().data() + row + 4 * x;
        alpha_faults += d[3] != 255;
        for (int c = 0; c < 3; ++c) {
          diff += std::abs(s[c] - d[c]);
          exact_faults += s[c] != d[c];
        }
      }
    }
    EXPECT_EQ(alpha_faults, 0) << what << " tile " << index;
    if (lossy_[index] == 0) {
      EXPECT_EQ(exact_faults, 0) << what << " exact tile " << index << " " << QualityName(q_);
    } else {
      const double mae = static_cast<double>(diff) / ((x1 - x0) * (y1 - y0) * 3);
      mae_sum_ += mae;
      ++mae_count_;
      EXPECT_LE(mae, lossy_[index]) << what << " lossy tile " << index << " " << QualityName(q_);
    }
  }

  Quality q_;
  Canvas src_;
  int64_t now_ = 1'700'000'000'000'000'000;
  Encoder enc_;
  Decoder dec_;
  size_t cols_;
  std::vector<double> lossy_;  // per grid tile: error bound when lossy, 0 when exact
  std::mt19937 rng_;
  double mae_sum_ = 0;
  int mae_count_ = 0;
};

TEST(RoundTripTest, RandomImagesAndEdits) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    for (Quality q : {Quality::kSpeed, Quality::kBalanced, Quality::kHigh, Quality::kLossless}) {
      std::mt19937 sizes(seed * 31);
      const int w = 1 + static_cast<int>(sizes() % 420), h = 1 + static_cast<int>(sizes() % 300);
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " " << QualityName(q) << " " << w
                                        << "x" << h);
      RoundTrip rt(q, w, h, seed);
      rt.Step(std::nullopt, "first frame");
      for (int frame = 0; frame < 10; ++frame) {
        std::vector<Rect> dirty;
        for (int e = 0; e < 1 + frame % 4; ++e) dirty.push_back(rt.Edit());
        switch (frame % 3) {
          case 0:
            rt.Step(dirty, "dirty rects");
            break;
          case 1:
            rt.Step(std::nullopt, "no dirty list");
            break;
          default:  // a coarse superset, partly outside the image
            rt.Step(std::vector<Rect>{{-10, -10, w + 50, h + 50}}, "whole screen");
        }
      }
      if (q == Quality::kLossless) {
        EXPECT_EQ(rt.LossyTiles(), 0);
      }
      EXPECT_LE(rt.MeanLossyError(), LossyBound(q).mean);
      rt.RefineAll();
      if (q == Quality::kHigh || q == Quality::kLossless) {
        EXPECT_EQ(rt.LossyTiles(), 0);
      }
    }
  }
}

}  // namespace
}  // namespace quillmoor::codec
