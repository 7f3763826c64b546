#include "codec/encoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <span>

#include "codec/packet.h"
#include "codec/tile_writer.h"
#include "codec/work_pool.h"

namespace quillmoor::codec {

const base::Error ErrBadFrame = base::Error::Fixed("codec: quadro inválido");

namespace {

constexpr int kMaxWorkers = 8;
constexpr int kRefineJpegQuality = 92;
constexpr int kMaxColumns = kMaxSide / kTileSize;
constexpr long kSmallUpdateTiles = 8;  // fewer marked tiles are encoded on the caller's thread

int64_t SystemNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Width (or height) of the grid tile `index` along a side of `size` pixels.
int Span(int size, int index) { return std::min(size - index * kTileSize, kTileSize); }

SourceArea FrameArea(const Frame& f, int x, int y) {
  return {f.Pix.data() + static_cast<size_t>(y) * f.Stride + 4 * static_cast<size_t>(x), f.Stride};
}

// Calls run(first, end) for each run of adjacent columns c in [0, cols) for
// which in(c) holds, left to right. `in` is asked again after each run, so the
// run may change what it answers for later columns.
template <typename In, typename Run>
void ForEachRun(int cols, In in, Run run) {
  for (int c = 0; c < cols;) {
    if (!in(c)) {
      ++c;
      continue;
    }
    int e = c + 1;
    while (e < cols && in(e)) ++e;
    run(c, e);
    c = e;
  }
}

bool ValidFrame(const Frame& f) {
  if (f.W < 1 || f.W > kMaxSide || f.H < 1 || f.H > kMaxSide) return false;
  if (f.Stride < 4 * f.W) return false;
  const size_t need = static_cast<size_t>(f.H - 1) * static_cast<size_t>(f.Stride) +
                      4 * static_cast<size_t>(f.W);
  return f.Pix.size() >= need && f.Pix.data() != nullptr;
}

}  // namespace

// One grid row's output: its tiles, heads and data, in order.
struct Encoder::RowOut {
  base::Bytes bytes;
  uint32_t tiles = 0;
  base::Status status;
};

struct Encoder::Grid {
  int cols = 0;
  int rows = 0;
  bool complete = false;
  bool keep = false;  // the frame's own buffer becomes the previous image
};

Encoder::Encoder(Quality quality, EncoderOptions options)
    : quality_(quality), now_(std::move(options.now)) {
  workers_ = options.workers > 0 ? std::min(options.workers, kMaxWorkers)
                                  : WorkPool::ProcessorCount(kMaxWorkers);
  if (!now_) now_ = SystemNanos;
  for (int i = 0; i < workers_; ++i) wk_.push_back(std::make_unique<TileWriter>());
  pool_ = std::make_unique<WorkPool>(workers_);
}

Encoder::~Encoder() = default;
Encoder::Encoder(Encoder&&) noexcept = default;
Encoder& Encoder::operator=(Encoder&&) noexcept = default;

int64_t Encoder::NowNanos() const { return now_(); }

void Encoder::Reset() {
  w_ = h_ = 0;
  have_prev_ = false;
  lossy_.clear();
}

int Encoder::Pending() const {
  return static_cast<int>(std::count_if(lossy_.begin(), lossy_.end(),
                                        [](int64_t t) { return t != 0; }));
}

void Encoder::MarkTiles(const Frame& frame, bool complete) {
  const int cols = (frame.W + kTileSize - 1) / kTileSize;
  const int rows = (frame.H + kTileSize - 1) / kTileSize;
  const bool all = complete || !frame.Dirty.has_value();
  marked_.assign(static_cast<size_t>(cols) * rows, all ? 1 : 0);
  if (all) return;
  for (const Rect& r : *frame.Dirty) {
    const int x0 = std::max(r.min_x, 0), y0 = std::max(r.min_y, 0);
    const int x1 = std::min(r.max_x, frame.W), y1 = std::min(r.max_y, frame.H);
    if (x0 >= x1 || y0 >= y1) continue;
    for (int ty = y0 / kTileSize; ty <= (y1 - 1) / kTileSize; ++ty) {
      uint8_t* row = marked_.data() + static_cast<size_t>(ty) * cols;
      std::fill(row + x0 / kTileSize, row + (x1 - 1) / kTileSize + 1, 1);
    }
  }
}

bool Encoder::RowDiffers(const Frame& frame, int x, int y, int w) const {
  const uint8_t* src = frame.Pix.data() + static_cast<size_t>(y) * frame.Stride + 4 * x;
  const uint8_t* old = prev_.data() + (static_cast<size_t>(y) * w_ + x) * 4;
  return std::memcmp(src, old, 4 * static_cast<size_t>(w)) != 0;
}

void Encoder::CopyToPrev(const Frame& frame, int x, int y, int w, int h) {
  const size_t prev_pitch = static_cast<size_t>(w_) * 4;
  const uint8_t* src = frame.Pix.data() + static_cast<size_t>(y) * frame.Stride + 4 * x;
  uint8_t* dst = prev_.data() + static_cast<size_t>(y) * prev_pitch + 4 * x;
  for (int j = 0; j < h; ++j, src += frame.Stride, dst += prev_pitch) {
    std::memcpy(dst, src, 4 * static_cast<size_t>(w));
  }
}

base::Status Encoder::FlushRun(const Frame& frame, const Grid& g, int row, int start, int end,
                               TileWriter& wk) {
  const int x = start * kTileSize;
  const int y = row * kTileSize;
  const TileHead head{x, y, std::min(frame.W, end * kTileSize) - x, Span(frame.H, row),
                      TileCode::kJpeg};
  RowOut& out = rows_[static_cast<size_t>(row)];
  auto st = wk.AppendJpeg(FrameArea(frame, x, y), head, JpegQuality(quality_), out.bytes);
  if (!st) return st;
  ++out.tiles;
  const int64_t now = NowNanos();
  int64_t* lossy = lossy_.data() + static_cast<size_t>(row) * g.cols;
  std::fill(lossy + start, lossy + end, now);
  return {};
}

// Decides which marked tiles of the grid row changed. Unchanged screens are the
// common case, so every pixel row is first compared across each span of marked
// tiles at once (sequential memory), and tile by tile only where a span differs.
void Encoder::DetectChanges(const Frame& frame, const Grid& g, int row,
                            std::span<bool> changed) const {
  const int y = row * kTileSize;
  const int h = Span(frame.H, row);
  const uint8_t* marked = marked_.data() + static_cast<size_t>(row) * g.cols;
  if (g.complete) {
    for (int c = 0; c < g.cols; ++c) changed[c] = marked[c] != 0;
    return;
  }
  auto pending = [&](int c) { return marked[c] && !changed[c]; };
  for (int j = 0; j < h; ++j) {
    bool left = false;
    ForEachRun(g.cols, pending, [&](int c, int e) {
      const int x0 = c * kTileSize, x1 = std::min(frame.W, e * kTileSize);
      if (RowDiffers(frame, x0, y + j, x1 - x0)) {
        for (int t = c; t < e; ++t) {
          changed[t] = RowDiffers(frame, t * kTileSize, y + j, Span(frame.W, t));
        }
      }
      left = true;
    });
    if (!left) return;
  }
}

void Encoder::EncodeRow(const Frame& frame, const Grid& g, int row, TileWriter& wk) {
  const int y = row * kTileSize;
  const int h = Span(frame.H, row);
  const size_t first = static_cast<size_t>(row) * g.cols;
  std::array<bool, kMaxColumns> changed{};
  DetectChanges(frame, g, row, std::span<bool>(changed.data(), static_cast<size_t>(g.cols)));
  if (std::none_of(changed.begin(), changed.begin() + g.cols, [](bool b) { return b; })) return;
  RowOut& out = rows_[static_cast<size_t>(row)];
  int run = -1;  // first column of the pending JPEG run
  auto flush = [&](int end) {
    if (run >= 0 && out.status) out.status = FlushRun(frame, g, row, run, end, wk);
    run = -1;
  };
  for (int c = 0; c < g.cols; ++c) {
    if (!changed[c]) {
      flush(c);
      continue;
    }
    const int x = c * kTileSize;
    const TileHead head{x, y, Span(frame.W, c), h, TileCode::kSolid};
    const SourceArea src = FrameArea(frame, x, y);
    if (wk.Classify(src, head.w, head.h)) {
      flush(c);
      wk.AppendClassified(head, out.bytes);
    } else if (quality_ == Quality::kLossless) {
      wk.AppendRaw(src, head, out.bytes);
    } else {
      if (run < 0) run = c;
      continue;
    }
    ++out.tiles;
    lossy_[first + c] = 0;
  }
  flush(g.cols);
  if (g.keep) return;  // the frame becomes the previous image whole
  // Runs of changed tiles are copied a pixel row at a time: long rows copy
  // several times faster than the 256-byte rows of single tiles.
  ForEachRun(g.cols, [&](int c) { return changed[c]; }, [&](int c, int e) {
    const int x0 = c * kTileSize;
    CopyToPrev(frame, x0, y, std::min(frame.W, e * kTileSize) - x0, h);
  });
}

base::Result<std::optional<base::Bytes>> Encoder::Encode(const Frame& frame) {
  return EncodeFrame(frame, nullptr);
}

base::Result<std::optional<base::Bytes>> Encoder::Encode(const Frame& frame,
                                                         base::Bytes& pixels) {
  const bool whole = frame.Pix.data() == pixels.data() && frame.Stride == 4 * frame.W &&
                     pixels.size() == static_cast<size_t>(frame.Stride) * frame.H;
  return EncodeFrame(frame, whole ? &pixels : nullptr);
}

base::Result<std::optional<base::Bytes>> Encoder::EncodeFrame(const Frame& frame,
                                                              base::Bytes* pixels) {
  if (!ValidFrame(frame)) {
    Reset();
    return base::Fail(ErrBadFrame);
  }
  Grid g;
  g.complete = frame.W != w_ || frame.H != h_ || !have_prev_;
  if (g.complete) {
    w_ = frame.W;
    h_ = frame.H;
    have_prev_ = true;
  }
  g.cols = (w_ + kTileSize - 1) / kTileSize;
  g.rows = (h_ + kTileSize - 1) / kTileSize;
  const size_t tiles = static_cast<size_t>(g.cols) * g.rows;
  if (g.complete || lossy_.size() != tiles) lossy_.assign(tiles, 0);
  MarkTiles(frame, g.complete);
  // When every tile is compared, the frame equals the pixels the viewer holds
  // once this packet is applied, so an owned frame can be kept as it is.
  g.keep = pixels != nullptr && std::find(marked_.begin(), marked_.end(), 0) == marked_.end();
  // A complete frame overwrites every tile of the previous image, so a buffer
  // of the right size needs no clearing.
  if (g.complete && !g.keep) prev_.resize(static_cast<size_t>(w_) * h_ * 4);
  rows_.resize(static_cast<size_t>(g.rows));
  for (RowOut& r : rows_) {
    r.bytes.clear();
    r.tiles = 0;
    r.status = {};
  }
  std::atomic<int> next_row{0};
  pool_->Run(WorkersFor(g), [&](int k) {
    for (int r = next_row.fetch_add(1); r < g.rows; r = next_row.fetch_add(1)) {
      EncodeRow(frame, g, r, *wk_[static_cast<size_t>(k)]);
    }
  });
  uint32_t count = 0;
  for (const RowOut& r : rows_) {
    if (!r.status) {
      const base::Error err = r.status.error();
      Reset();
      return base::Fail(err);
    }
    count += r.tiles;
  }
  if (g.keep) std::swap(prev_, *pixels);
  if (count == 0 && !g.complete) return std::nullopt;
  return BuildPacket(g.complete, count);
}

int Encoder::WorkersFor(const Grid& g) const {
  // A few tiles (typing, a pointer trail) cost less than waking the workers.
  const auto marked = std::count(marked_.begin(), marked_.end(), 1);
  return marked < kSmallUpdateTiles ? 1 : std::min(workers_, g.rows);
}

base::Bytes Encoder::BuildPacket(bool complete, uint32_t tiles) const {
  size_t size = kPacketHeadSize;
  for (const RowOut& r : rows_) size += r.bytes.size();
  base::Bytes packet(kPacketHeadSize);
  packet.reserve(size);
  WritePacketHead(packet.data(), complete, w_, h_, tiles);
  for (const RowOut& r : rows_) packet.insert(packet.end(), r.bytes.begin(), r.bytes.end());
  return packet;
}

base::Status Encoder::RefineTile(int index, TileWriter& wk, base::Bytes& out) {
  const int cols = (w_ + kTileSize - 1) / kTileSize;
  const int x = index % cols * kTileSize;
  const int y = index / cols * kTileSize;
  const TileHead head{x, y, Span(w_, index % cols), Span(h_, index / cols), TileCode::kSolid};
  const int pitch = w_ * 4;
  const SourceArea src{prev_.data() + static_cast<size_t>(y) * pitch + 4 * x, pitch};
  if (wk.Classify(src, head.w, head.h)) {
    wk.AppendClassified(head, out);
  } else if (quality_ == Quality::kHigh) {
    wk.AppendRaw(src, head, out);
  } else {
    auto st = wk.AppendJpeg(src, head, kRefineJpegQuality, out);
    if (!st) return st;
  }
  lossy_[static_cast<size_t>(index)] = 0;
  return {};
}

base::Result<std::optional<base::Bytes>> Encoder::Refine(int max_tiles,
                                                         std::chrono::nanoseconds delay) {
  if (!have_prev_ || quality_ == Quality::kLossless || quality_ == Quality::kSpeed) {
    return std::nullopt;
  }
  const int64_t cutoff = NowNanos() - delay.count();
  base::Bytes packet(kPacketHeadSize);
  uint32_t taken = 0;
  for (size_t i = 0; i < lossy_.size() && static_cast<int>(taken) < max_tiles; ++i) {
    if (lossy_[i] == 0 || lossy_[i] > cutoff) continue;
    auto st = RefineTile(static_cast<int>(i), *wk_[0], packet);
    if (!st) return base::Fail(st.error());
    ++taken;
  }
  if (taken == 0) return std::nullopt;
  WritePacketHead(packet.data(), false, w_, h_, taken);
  return packet;
}

}  // namespace quillmoor::codec
