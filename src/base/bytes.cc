/*
 * Converts byte spans to and from lower-case hex and padded Base64 text. Encoders size the output
 * first and fill it. Decoders build into a local buffer and move it into `out` only after the
 * whole input checks out, so on false `out` keeps its old contents.
 */
#include "base/bytes.h"

#include <array>

namespace quillmoor::base {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Accepts both letter cases, so decoding takes upper-case hex although encoding only emits
// lower-case; -1 marks any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reverse lookup from a character's byte value to its alphabet index, built at compile time. Every
// byte outside the 64 digits, '=' included, maps to -1, which the decoder rejects.
constexpr std::array<int8_t, 256> MakeB64Table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kB64[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kB64Table = MakeB64Table();

}  // namespace

std::string HexEncode(ByteSpan b) {
  std::string out(b.size() * 2, '\0');
  for (size_t i = 0; i < b.size(); ++i) {
    out[2 * i] = kHexDigits[b[i] >> 4];
    out[2 * i + 1] = kHexDigits[b[i] & 15];
  }
  return out;
}

bool HexDecode(std::string_view hex, Bytes& out) {
  if (hex.size() % 2 != 0) return false;
  Bytes result(hex.size() / 2);
  for (size_t i = 0; i < result.size(); ++i) {
    const int hi = HexValue(hex[2 * i]);
    const int lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    result[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  out = std::move(result);
  return true;
}

std::string Base64Encode(ByteSpan b) {
  std::string out;
  // Four characters per started group of three bytes: 4 input bytes give (4+2)/3*4 = 8 characters,
  // as in "Zm9vYg==".
  out.reserve((b.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    const uint32_t v = uint32_t{b[i]} << 16 | uint32_t{b[i + 1]} << 8 | b[i + 2];
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // A trailing single byte yields two digits and "==", two bytes yield three digits and "=" (the
  // test's "f" and "fo").
  if (const size_t rest = b.size() - i; rest > 0) {
    uint32_t v = uint32_t{b[i]} << 16;
    if (rest == 2) v |= uint32_t{b[i + 1]} << 8;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += rest == 2 ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool Base64Decode(std::string_view text, Bytes& out) {
  if (text.size() % 4 != 0) return false;
  Bytes result;
  result.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    // Padding is looked for only in the final group; an '=' anywhere else hits a -1 table entry
    // and fails.
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    uint32_t v = 0;
    for (int j = 0; j < 4 - pad; ++j) {
      const int d = kB64Table[static_cast<uint8_t>(text[i + j])];
      if (d < 0) return false;
      v |= static_cast<uint32_t>(d) << (18 - 6 * j);
    }
    // Canonical form only: the bits that padding hides must be zero.
    if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0)) return false;
    result.push_back(static_cast<uint8_t>(v >> 16));
    if (pad < 2) result.push_back(static_cast<uint8_t>(v >> 8));
    if (pad < 1) result.push_back(static_cast<uint8_t>(v));
  }
  out = std::move(result);
  return true;
}

}  // namespace quillmoor::base
