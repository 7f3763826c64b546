#pragma once
// A UDP forwarder for the datagram connection's tests: it sits between node A
// and node B on 127.0.0.1, drops a seeded share of the datagrams in each
// direction, and can move its A-facing side to a new socket (a NAT that changed
// its mapping), after which the old socket is closed.
//
// B sends to BFacingAddr(); A sees datagrams coming from AFacingAddr(). Threads:
// one per socket, all joined by the destructor.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/net.h"
#include "kcp/link_sim.h"

namespace quillmoor::kcp::testing {

class UdpForwarder {
 public:
  UdpForwarder(base::NetAddr a_addr, double loss_percent, uint64_t seed)
      : a_addr_(a_addr), loss_percent_(loss_percent), rng_(seed) {
    b_side_ = Bind();
    a_side_ = Bind();
    threads_.emplace_back([this] { FromB(); });
    StartFromA(a_side_);
  }
  ~UdpForwarder() {
    b_side_->Close();
    {
      std::lock_guard lock(mu_);
      for (auto& s : old_a_sides_) s->Close();
      a_side_->Close();
    }
    threads_.clear();  // joins
  }

  base::NetAddr BFacingAddr() const { return b_side_->LocalAddr(); }
  base::NetAddr AFacingAddr() const {
    std::lock_guard lock(mu_);
    return a_side_->LocalAddr();
  }
  uint64_t dropped() const { return dropped_; }

  // Moves the A-facing side to a new socket and closes the old one.
  void SwitchASide() {
    std::shared_ptr<base::UdpSocket> fresh = Bind();
    StartFromA(fresh);
    std::lock_guard lock(mu_);
    a_side_->Close();
    old_a_sides_.push_back(a_side_);
    a_side_ = fresh;
  }

 private:
  static std::shared_ptr<base::UdpSocket> Bind() {
    return std::shared_ptr<base::UdpSocket>(*base::UdpSocket::Bind("127.0.0.1:0"));
  }

  bool Drop() {
    std::lock_guard lock(mu_);
    if (!rng_.Chance(loss_percent_)) return false;
    ++dropped_;
    return true;
  }

  void FromB() {
    base::Bytes buf(4096);
    for (;;) {
      base::NetAddr from;
      auto n = b_side_->ReadFrom(buf, &from);
      if (!n) return;
      b_addr_.store((uint64_t{from.ip} << 16) | from.port);
      if (Drop()) continue;
      std::shared_ptr<base::UdpSocket> out;
      {
        std::lock_guard lock(mu_);
        out = a_side_;
      }
      (void)out->WriteTo(base::ByteSpan(buf.data(), *n), a_addr_);
    }
  }

  void StartFromA(std::shared_ptr<base::UdpSocket> s) {
    std::lock_guard lock(mu_);
    threads_.emplace_back([this, s] {
      base::Bytes buf(4096);
      for (;;) {
        auto n = s->ReadFrom(buf, nullptr);
        if (!n) return;
        if (Drop()) continue;
        const uint64_t b = b_addr_.load();
        if (b == 0) continue;
        std::lock_guard wlock(b_write_mu_);
        (void)b_side_->WriteTo(base::ByteSpan(buf.data(), *n),
                               {static_cast<uint32_t>(b >> 16), static_cast<uint16_t>(b)});
      }
    });
  }

  const base::NetAddr a_addr_;
  const double loss_percent_;
  mutable std::mutex mu_;  // guards the fields below, and the threads_ list
  sim::Rng rng_;
  std::atomic<uint64_t> dropped_{0};
  std::shared_ptr<base::UdpSocket> b_side_;
  std::shared_ptr<base::UdpSocket> a_side_;
  std::vector<std::shared_ptr<base::UdpSocket>> old_a_sides_;
  std::atomic<uint64_t> b_addr_{0};
  std::mutex b_write_mu_;
  std::vector<std::jthread> threads_;
};

}  // namespace quillmoor::kcp::testing
