#include "codec/inflate_prefix.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace quillmoor::codec {
namespace {

constexpr int kMaxCodeBits = 15;
constexpr int kLitLenCodes = 288;  // 286 and 287 take part in the fixed code only
constexpr int kDistCodes = 32;     // 30 and 31 likewise
constexpr int kMaxLitLen = 286;    // most literal/length lengths a dynamic block sends
constexpr int kMaxDist = 30;       // most distance lengths a dynamic block sends
constexpr int kEndOfBlock = 256;
constexpr int kFirstLength = 257;

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the lengths of its code-length code.
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: the number of codes of each length and the symbols
// in code order.
struct Huffman {
  std::array<uint16_t, kMaxCodeBits + 1> count{};
  std::array<uint16_t, kLitLenCodes> symbol{};

  // From each symbol's code length (0: no code). False for a code that is
  // over-subscribed, or incomplete with more than one code; an empty code is
  // accepted (a block may have no distances) and fails only when used.
  bool Build(std::span<const uint8_t> lengths) {
    count.fill(0);
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    std::array<uint16_t, kMaxCodeBits + 2> next{};
    int left = 1;  // codes of the current length not yet taken
    for (size_t len = 1; len <= kMaxCodeBits; ++len) {
      left = 2 * left - count[len];
      if (left < 0) return false;
      next[len + 1] = next[len] + count[len];
    }
    const int used = next[kMaxCodeBits + 1];
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] != 0) symbol[next[lengths[s]]++] = static_cast<uint16_t>(s);
    }
    return left == 0 || used <= 1;
  }
};

struct FixedCodes {
  Huffman lit;
  Huffman dist;
  FixedCodes() {
    std::array<uint8_t, kLitLenCodes> l{};
    std::fill(l.begin(), l.begin() + 144, 8);
    std::fill(l.begin() + 144, l.begin() + 256, 9);
    std::fill(l.begin() + 256, l.begin() + 280, 7);
    std::fill(l.begin() + 280, l.end(), 8);
    lit.Build(l);
    std::array<uint8_t, kDistCodes> d;
    d.fill(5);
    dist.Build(d);
  }
};

class PrefixInflater {
 public:
  PrefixInflater(base::ByteSpan in, base::MutableByteSpan out) : in_(in), out_(out) {}

  Inflated Run() {
    bool last = false;
    while (!last && Room() > 0) {
      uint32_t head;
      if (!Bits(3, head)) break;
      last = (head & 1) != 0;
      if (!Block(head >> 1)) break;
    }
    Inflated r{.size = done_};
    if (fault_) r.fault = base::Fail(*fault_);
    return r;
  }

 private:
  size_t Room() const { return out_.size() - done_; }

  bool Fail(const base::Error& e) {
    fault_ = &e;
    return false;
  }

  // The next n bits (n ≤ 16), first bit lowest; false at the end of the input.
  bool Bits(int n, uint32_t& v) {
    while (held_ < n) {
      if (pos_ == in_.size()) return Fail(base::ErrUnexpectedEOF);
      bits_ |= static_cast<uint32_t>(in_[pos_++]) << held_;
      held_ += 8;
    }
    v = bits_ & ((1u << n) - 1);
    bits_ >>= n;
    held_ -= n;
    return true;
  }

  bool Decode(const Huffman& h, int& symbol) {
    int code = 0;   // the bits read so far, first bit highest
    int first = 0;  // the first code of the current length
    int index = 0;  // the place of that code's symbol
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      uint32_t bit;
      if (!Bits(1, bit)) return false;
      code |= static_cast<int>(bit);
      const int count = h.count[static_cast<size_t>(len)];
      if (code - first < count) {
        symbol = h.symbol[static_cast<size_t>(index + code - first)];
        return true;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return Fail(ErrDeflateCorrupt);
  }

  bool Block(uint32_t type) {
    switch (type) {
      case 0:
        return Stored();
      case 1: {
        static const FixedCodes fixed;
        return Codes(fixed.lit, fixed.dist);
      }
      case 2:
        return Dynamic();
      default:
        return Fail(ErrDeflateCorrupt);
    }
  }

  bool Stored() {
    bits_ >>= held_ % 8;  // the rest of the current byte
    held_ -= held_ % 8;
    uint32_t len, nlen;
    if (!Bits(16, len) || !Bits(16, nlen)) return false;
    if ((len ^ 0xFFFF) != nlen) return Fail(ErrDeflateCorrupt);
    for (uint32_t byte; len > 0 && Room() > 0; --len) {
      if (!Bits(8, byte)) return false;
      out_[done_++] = static_cast<uint8_t>(byte);
    }
    return true;
  }

  // Reads a dynamic block's code lengths: `n` of them into `lengths`.
  bool CodeLengths(std::span<uint8_t> lengths) {
    uint32_t count;
    if (!Bits(4, count)) return false;
    std::array<uint8_t, kCodeLengthOrder.size()> cl{};
    for (uint32_t i = 0, v; i < count + 4; ++i) {
      if (!Bits(3, v)) return false;
      cl[kCodeLengthOrder[i]] = static_cast<uint8_t>(v);
    }
    Huffman code;
    if (!code.Build(cl)) return Fail(ErrDeflateCorrupt);
    for (size_t i = 0; i < lengths.size();) {
      int sym;
      if (!Decode(code, sym)) return false;
      if (sym < 16) {
        lengths[i++] = static_cast<uint8_t>(sym);
        continue;
      }
      if (sym == 16 && i == 0) return Fail(ErrDeflateCorrupt);
      const uint8_t fill = sym == 16 ? lengths[i - 1] : 0;
      const int extra = sym == 16 ? 2 : sym == 17 ? 3 : 7;
      uint32_t repeat;
      if (!Bits(extra, repeat)) return false;
      repeat += sym == 18 ? 11 : 3;
      if (repeat > lengths.size() - i) return Fail(ErrDeflateCorrupt);
      std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(i), repeat, fill);
      i += repeat;
    }
    return true;
  }

  bool Dynamic() {
    uint32_t nlit, ndist;
    if (!Bits(5, nlit) || !Bits(5, ndist)) return false;
    nlit += kFirstLength;
    ndist += 1;
    if (nlit > kMaxLitLen || ndist > kMaxDist) return Fail(ErrDeflateCorrupt);
    std::array<uint8_t, kMaxLitLen + kMaxDist> lengths{};
    if (!CodeLengths(std::span(lengths).first(nlit + ndist))) return false;
    Huffman lit, dist;
    if (!lit.Build(std::span(lengths).first(nlit)) ||
        !dist.Build(std::span(lengths).subspan(nlit, ndist))) {
      return Fail(ErrDeflateCorrupt);
    }
    return Codes(lit, dist);
  }

  // Literals and matches up to the end of the block or of the room.
  bool Codes(const Huffman& lit, const Huffman& dist) {
    while (Room() > 0) {
      int sym;
      if (!Decode(lit, sym)) return false;
      if (sym < kEndOfBlock) {
        out_[done_++] = static_cast<uint8_t>(sym);
        continue;
      }
      if (sym == kEndOfBlock) return true;
      if (!Match(static_cast<size_t>(sym - kFirstLength), dist)) return false;
    }
    return true;
  }

  bool Match(size_t length_code, const Huffman& dist) {
    if (length_code >= kLengthBase.size()) return Fail(ErrDeflateCorrupt);
    uint32_t extra;
    if (!Bits(kLengthExtra[length_code], extra)) return false;
    const size_t length = kLengthBase[length_code] + extra;
    int d;
    if (!Decode(dist, d)) return false;
    if (static_cast<size_t>(d) >= kDistBase.size()) return Fail(ErrDeflateCorrupt);
    if (!Bits(kDistExtra[static_cast<size_t>(d)], extra)) return false;
    const size_t back = kDistBase[static_cast<size_t>(d)] + extra;
    if (back > done_) return Fail(ErrDeflateCorrupt);
    for (size_t n = std::min(length, Room()); n > 0; --n, ++done_) {
      out_[done_] = out_[done_ - back];
    }
    return true;
  }

  base::ByteSpan in_;
  base::MutableByteSpan out_;
  size_t pos_ = 0;     // next input byte
  uint32_t bits_ = 0;  // bits read from the input and not yet used
  int held_ = 0;       // how many
  size_t done_ = 0;    // bytes written to out_
  const base::Error* fault_ = nullptr;
};

}  // namespace

Inflated InflatePrefix(base::ByteSpan in, base::MutableByteSpan out) {
  return PrefixInflater(in, out).Run();
}

}  // namespace quillmoor::codec
