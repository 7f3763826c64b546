#pragma once
// A deterministic link simulator for the KCP engine: two engines on a virtual
// millisecond clock, joined by two one-way links with configurable delay, jitter
// (which reorders), loss and duplication, all drawn from a seeded generator.
// Used by the engine's tests and benchmark; it does no real I/O.
//
// Not thread-safe; a Pair and its engines belong to one thread.

#include <cstdint>
#include <memory>
#include <queue>
#include <vector>

#include "base/bytes.h"
#include "kcp/kcp.h"

namespace quillmoor::kcp::sim {

// splitmix64: small, fast and the same on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); 0 when n is 0.
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
  // True with probability percent / 100.
  bool Chance(double percent) { return (Next() >> 11) * 0x1.0p-53 * 100.0 < percent; }

 private:
  uint64_t state_;
};

struct LinkOptions {
  uint32_t delay_ms = 10;     // base one-way delay
  uint32_t jitter_ms = 0;     // extra delay drawn from [0, jitter_ms]; reorders datagrams
  double loss_percent = 0;    // datagrams dropped
  double dup_percent = 0;     // datagrams delivered twice (the copy with its own delay)
};

struct LinkStats {
  uint64_t sent = 0, lost = 0, duplicated = 0, delivered = 0, bytes = 0;
};

// One direction of the link.
class Link {
 public:
  Link(LinkOptions opts, uint64_t seed) : opts_(opts), rng_(seed) {}

  void Send(base::ByteSpan datagram, uint64_t now) {
    ++stats_.sent;
    stats_.bytes += datagram.size();
    if (rng_.Chance(opts_.loss_percent)) {
      ++stats_.lost;
      return;
    }
    Schedule(datagram, now);
    if (rng_.Chance(opts_.dup_percent)) {
      ++stats_.duplicated;
      Schedule(datagram, now);
    }
  }

  // Calls deliver(ByteSpan) for every datagram due at `now`, earliest first.
  template <typename Fn>
  void DeliverDue(uint64_t now, Fn&& deliver) {
    while (!queue_.empty() && queue_.top().at <= now) {
      Flight f = std::move(const_cast<Flight&>(queue_.top()));
      queue_.pop();
      ++stats_.delivered;
      deliver(base::ByteSpan(f.data));
      spare_.push_back(std::move(f.data));
    }
  }

  bool Idle() const { return queue_.empty(); }
  const LinkStats& stats() const { return stats_; }
  LinkOptions& options() { return opts_; }

 private:
  struct Flight {
    uint64_t at;
    uint64_t order;  // keeps equal arrival times in sending order
    base::Bytes data;
    bool operator>(const Flight& o) const { return at != o.at ? at > o.at : order > o.order; }
  };

  void Schedule(base::ByteSpan datagram, uint64_t now) {
    base::Bytes data;
    if (!spare_.empty()) {
      data = std::move(spare_.back());
      spare_.pop_back();
    }
    data.assign(datagram.begin(), datagram.end());
    const uint64_t at = now + opts_.delay_ms + rng_.Below(opts_.jitter_ms + 1);
    queue_.push(Flight{at, next_order_++, std::move(data)});
  }

  LinkOptions opts_;
  Rng rng_;
  LinkStats stats_;
  uint64_t next_order_ = 0;
  std::priority_queue<Flight, std::vector<Flight>, std::greater<>> queue_;
  std::vector<base::Bytes> spare_;
};

// Two engines, a and b, with conversation `conv`, joined by links a->b and b->a.
// Every delivered datagram is given to Input (ignore-window clear, ack-now set,
// as the datagram connection does). The virtual clock starts at `start_ms`, so a
// test can run across the 32-bit wrap of the engine clock.
class Pair {
 public:
  Pair(LinkOptions ab, LinkOptions ba, uint64_t seed, uint32_t start_ms = 0,
       uint32_t conv = 0x51AB0001)
      : now_(start_ms), ab_(ab, seed * 2 + 1), ba_(ba, seed * 2 + 2) {
    auto clock = [this] { return static_cast<uint32_t>(now_); };
    a_ = std::make_unique<KCP>(
        conv, [this](base::ByteSpan d) { ab_.Send(d, now_); }, clock);
    b_ = std::make_unique<KCP>(
        conv, [this](base::ByteSpan d) { ba_.Send(d, now_); }, clock);
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;

  KCP& a() { return *a_; }
  KCP& b() { return *b_; }
  Link& ab() { return ab_; }
  Link& ba() { return ba_; }
  uint32_t now() const { return static_cast<uint32_t>(now_); }

  // Applies the settings of the datagram connection to both engines.
  void TuneLikeConn(uint32_t mtu = 1200, int wnd = 512) {
    for (KCP* k : {a_.get(), b_.get()}) {
      k->SetMtu(mtu);
      k->WndSize(wnd, wnd);
      k->NoDelay(1, 10, 2, 1);
      k->SetStreamMode(true);
    }
  }

  // Advances the clock by `ms`, one millisecond at a time: due datagrams are
  // delivered, then both engines are updated.
  void Advance(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      ++now_;
      ab_.DeliverDue(now_, [this](base::ByteSpan d) { b_->Input(d, false, true); });
      ba_.DeliverDue(now_, [this](base::ByteSpan d) { a_->Input(d, false, true); });
      a_->Update();
      b_->Update();
    }
  }

 private:
  uint64_t now_;
  Link ab_;
  Link ba_;
  std::unique_ptr<KCP> a_;
  std::unique_ptr<KCP> b_;
};

}  // namespace quillmoor::kcp::sim
