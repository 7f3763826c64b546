#include "codec/decoder.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "codec/tile_reader.h"
#include "codec/work_pool.h"

namespace quillmoor::codec {
namespace {

constexpr int kMaxWorkers = 8;
constexpr size_t kParallelFrom = 8;  // fewer tiles are decoded on the caller's thread
// The tile list keeps its room between packets up to this many tiles (an 8K
// screen has 8,160); the room a larger packet needed is given back.
constexpr size_t kKeepTiles = 16384;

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

// calloc rather than a zero-filled vector: large blocks come straight from the
// system as zero pages, so a declared picture costs no time and no physical
// memory until its tiles are written.
void Decoder::Allocate(int w, int h) {
  const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  pix_.reset();  // the old picture goes first: never hold both
  w_ = h_ = 0;
  pix_.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
  if (!pix_) throw std::bad_alloc();
  w_ = w;
  h_ = h;
}

base::Result<DecodeResult> Decoder::Decode(base::ByteSpan packet) {
  auto head = ParsePacketHead(packet);
  if (!head) return base::Fail(head.error());
  const bool resize = head->w != w_ || head->h != h_ || !pix_;
  if (resize && !head->complete) return base::Fail(ErrInvalidPacket);
  // The tiles are checked against the packet's own size, which is the picture's
  // unless this complete packet resizes it.
  auto parsed = ParseTiles(packet, *head, tiles_);
  bool well_formed = parsed.has_value();
  for (size_t i = 0; well_formed && i < tiles_.size(); ++i) {
    well_formed = TileWellFormed(tiles_[i]);
  }
  if (!well_formed) {
    ReleaseTiles();
    return base::Fail(parsed ? ErrInvalidPacket : parsed.error());
  }
  DecodeResult result;
  if (resize) {
    Allocate(head->w, head->h);
    result.resized = true;
  }
  auto decoded = DecodeTiles();
  if (!decoded) {
    ReleaseTiles();
    return base::Fail(decoded.error());
  }
  result.rects.reserve(tiles_.size());
  for (const TileView& t : tiles_) {
    result.rects.push_back({t.head.x, t.head.y, t.head.x + t.head.w, t.head.y + t.head.h});
  }
  ReleaseTiles();
  return result;
}

void Decoder::ReleaseTiles() {
  if (tiles_.capacity() > kKeepTiles) {
    tiles_ = {};
  } else {
    tiles_.clear();
  }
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
      PixelArea at{pix_.get() + t.head.y * pitch + 4 * static_cast<size_t>(t.head.x),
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
