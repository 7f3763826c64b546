#pragma once
// Helpers for driving one KCP engine by hand in tests: a manual clock, captured
// output datagrams, and hand-built segments.

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "kcp/kcp.h"

namespace quillmoor::kcp::testing {

inline constexpr uint32_t kConv = 0x0A0B0C0D;

// One parsed segment of an output datagram.
struct Sent {
  SegmentHeader h;
  base::Bytes data;
};

// A header with conv, cmd and sn set; len 0.
inline SegmentHeader Header(uint8_t cmd, uint32_t sn, uint32_t una = 0, uint16_t wnd = 32,
                            uint32_t ts = 0) {
  SegmentHeader h;
  h.conv = kConv;
  h.cmd = cmd;
  h.sn = sn;
  h.una = una;
  h.wnd = wnd;
  h.ts = ts;
  return h;
}

// Appends one segment to `out`: the header as given (len is not adjusted) and
// the payload.
inline void AppendSegment(base::Bytes& out, const SegmentHeader& h, base::ByteSpan payload = {}) {
  const size_t at = out.size();
  out.resize(at + kOverhead);
  h.Encode(out.data() + at);
  out.insert(out.end(), payload.begin(), payload.end());
}

inline base::Bytes DataSegment(uint32_t sn, base::ByteSpan payload, uint32_t una = 0,
                               uint8_t frg = 0) {
  SegmentHeader h = Header(kCmdPush, sn, una);
  h.frg = frg;
  h.len = static_cast<uint32_t>(payload.size());
  base::Bytes out;
  AppendSegment(out, h, payload);
  return out;
}

inline base::Bytes Pattern(size_t n, uint32_t seed = 1) {
  base::Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

// An engine on a manual clock whose output datagrams are kept.
class Harness {
 public:
  explicit Harness(uint32_t start = 1000) : now(start) {}

  uint32_t now;
  std::vector<base::Bytes> datagrams;
  KCP k{kConv, [this](base::ByteSpan d) { datagrams.emplace_back(d.begin(), d.end()); },
        [this] { return now; }};

  // Parses and removes every captured datagram.
  std::vector<Sent> TakeSent() {
    std::vector<Sent> out;
    for (const base::Bytes& d : datagrams) {
      size_t at = 0;
      while (at + kOverhead <= d.size()) {
        Sent s;
        s.h = SegmentHeader::Decode(d.data() + at);
        at += kOverhead;
        s.data.assign(d.begin() + at, d.begin() + at + s.h.len);
        at += s.h.len;
        out.push_back(std::move(s));
      }
    }
    datagrams.clear();
    return out;
  }

  // Data segments (cmd 81) among the captured output, by sn.
  std::vector<uint32_t> TakeDataSns() {
    std::vector<uint32_t> sns;
    for (const Sent& s : TakeSent()) {
      if (s.h.cmd == kCmdPush) sns.push_back(s.h.sn);
    }
    return sns;
  }

  int Feed(const base::Bytes& d) { return k.Input(d, false, true); }

  // Steps the clock by `ms`, calling Update every millisecond.
  void Run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      ++now;
      k.Update();
    }
  }
};

}  // namespace quillmoor::kcp::testing
