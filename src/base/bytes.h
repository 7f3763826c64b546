#pragma once
// Byte buffers and fixed-width integer coding in both byte orders.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::base {

using Bytes = std::vector<uint8_t>;
using ByteSpan = std::span<const uint8_t>;
using MutableByteSpan = std::span<uint8_t>;

inline ByteSpan AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
inline std::string_view AsChars(ByteSpan b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

namespace detail {
template <typename T, std::endian Order>
inline T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native != Order) v = std::byteswap(v);
  return v;
}
template <typename T, std::endian Order>
inline void Store(uint8_t* p, T v) {
  if constexpr (std::endian::native != Order) v = std::byteswap(v);
  std::memcpy(p, &v, sizeof v);
}
}  // namespace detail

// Big-endian (network order): message frames, secure records, multiplexer frames.
inline uint16_t LoadBE16(const uint8_t* p) { return detail::Load<uint16_t, std::endian::big>(p); }
inline uint32_t LoadBE32(const uint8_t* p) { return detail::Load<uint32_t, std::endian::big>(p); }
inline uint64_t LoadBE64(const uint8_t* p) { return detail::Load<uint64_t, std::endian::big>(p); }
inline void StoreBE16(uint8_t* p, uint16_t v) { detail::Store<uint16_t, std::endian::big>(p, v); }
inline void StoreBE32(uint8_t* p, uint32_t v) { detail::Store<uint32_t, std::endian::big>(p, v); }
inline void StoreBE64(uint8_t* p, uint64_t v) { detail::Store<uint64_t, std::endian::big>(p, v); }

// Little-endian: KCP segments and Windows records.
inline uint16_t LoadLE16(const uint8_t* p) { return detail::Load<uint16_t, std::endian::little>(p); }
inline uint32_t LoadLE32(const uint8_t* p) { return detail::Load<uint32_t, std::endian::little>(p); }
inline uint64_t LoadLE64(const uint8_t* p) { return detail::Load<uint64_t, std::endian::little>(p); }
inline void StoreLE16(uint8_t* p, uint16_t v) { detail::Store<uint16_t, std::endian::little>(p, v); }
inline void StoreLE32(uint8_t* p, uint32_t v) { detail::Store<uint32_t, std::endian::little>(p, v); }
inline void StoreLE64(uint8_t* p, uint64_t v) { detail::Store<uint64_t, std::endian::little>(p, v); }

// Lower-case hexadecimal text of `b`, and its inverse (false on odd length or a non-hex digit).
std::string HexEncode(ByteSpan b);
bool HexDecode(std::string_view hex, Bytes& out);

// Standard Base64 alphabet with '=' padding; decoding accepts only the padded canonical form.
std::string Base64Encode(ByteSpan b);
bool Base64Decode(std::string_view text, Bytes& out);

}  // namespace quillmoor::base
