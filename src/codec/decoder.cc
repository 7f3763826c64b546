#include "codec/decoder.h"

#include <algorithm>
#include <atomic>

#include "codec/tile_reader.h"
#include "codec/work_pool.h"

namespace quillmoor::codec {
namespace {

constexpr int kMaxWorkers = 8;
constexpr size_t kParallelFrom = 8;  // fewer tiles are decoded on the caller's thread

// True when the tiles fall into bands that cannot overlap: within a band every
// tile has the band's y and height and starts right of the previous one; a new
// band starts below the previous band. The encoder writes packets this way, and
// only such packets are decoded in parallel.
bool DisjointBands(const std::vector<TileView>& tiles) {
  for (size_t i = 1; i < tiles.size(); ++i) {
    const TileHead& a = tiles[i - 1].head;
    const TileHead& b = tiles[i].head;
    const bool same_band = b.y == a.y && b.h == a.h && b.x >= a.x + a.w;
    if (!same_band && b.y < a.y + a.h) return false;
  }
  return true;
}

}  // namespace

Decoder::Decoder() = default;
Decoder::~Decoder() = default;
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;

base::Result<DecodeResult> Decoder::Decode(base::ByteSpan packet) {
  auto head = ParsePacketHead(packet);
  if (!head) return base::Fail(head.error());
  DecodeResult result;
  if (head->w != w_ || head->h != h_ || pix_.empty()) {
    if (!head->complete) return base::Fail(ErrInvalidPacket);
    w_ = head->w;
    h_ = head->h;
    pix_.assign(static_cast<size_t>(w_) * h_ * 4, 0);
    result.resized = true;
  }
  auto parsed = ParseTiles(packet, *head, tiles_);
  if (!parsed) return base::Fail(parsed.error());
  for (const TileView& t : tiles_) {
    if (!TileWellFormed(t)) return base::Fail(ErrInvalidPacket);
  }
  auto decoded = DecodeTiles();
  if (!decoded) return base::Fail(decoded.error());
  result.rects.reserve(tiles_.size());
  for (const TileView& t : tiles_) {
    result.rects.push_back({t.head.x, t.head.y, t.head.x + t.head.w, t.head.y + t.head.h});
  }
  tiles_.clear();
  return result;
}

base::Status Decoder::DecodeTiles() {
  int tasks = 1;
  if (tiles_.size() >= kParallelFrom && DisjointBands(tiles_)) {
    if (!pool_) pool_ = std::make_unique<WorkPool>(WorkPool::ProcessorCount(kMaxWorkers));
    tasks = pool_->Workers();
  }
  while (readers_.size() < static_cast<size_t>(tasks)) {
    readers_.push_back(std::make_unique<TileReader>());
  }
  std::vector<base::Status> slots(static_cast<size_t>(tasks));
  std::atomic<size_t> next{0};
  auto job = [&](int k) {
    TileReader& reader = *readers_[static_cast<size_t>(k)];
    for (size_t i = next.fetch_add(1); i < tiles_.size(); i = next.fetch_add(1)) {
      const TileView& t = tiles_[i];
      const size_t pitch = static_cast<size_t>(w_) * 4;
      PixelArea at{pix_.data() + t.head.y * pitch + 4 * static_cast<size_t>(t.head.x),
                   static_cast<int>(pitch)};
      auto st = reader.Decode(t, at);
      if (!st && slots[static_cast<size_t>(k)]) slots[static_cast<size_t>(k)] = st;
    }
  };
  if (tasks == 1) {
    job(0);
  } else {
    pool_->Run(tasks, job);
  }
  for (const auto& s : slots) {
    if (!s) return s;
  }
  return {};
}

}  // namespace quillmoor::codec
