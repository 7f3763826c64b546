#pragma once
// The tar block format (POSIX ustar with PAX extended records): encoding the
// header blocks of one entry and decoding one 512-byte header block. No I/O.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quillmoor::session {

inline constexpr size_t kTarBlock = 512;

// A malformed archive: bad checksum, bad number field, bad PAX record.
extern const base::Error ErrBadTar;  // "pacote tar inválido"

// The span of entry times the reader gives: Unix seconds from 1970-01-01 to
// 2106-02-07T06:28:15Z (an unsigned 32-bit count). Every platform this runs on
// can date a file anywhere in it (the Windows C runtime refuses times before
// 1970, and under Wine a time past 2106 is silently not set), and so a PAX or
// base-256 time far outside converts safely. Times outside are clamped to it.
inline constexpr int64_t kMinTarTime = 0;
inline constexpr int64_t kMaxTarTime = 0xFFFFFFFF;

struct TarHeader {
  std::string name;  // slash-separated; folders end with '/'
  char type = '0';   // '0' file, '5' folder, others as found
  int64_t size = 0;
  int64_t mtime = 0;  // Unix seconds
  uint32_t mode = 0644;
};

// The blocks that introduce one entry: a PAX 'x' header with its records when the
// name is not ASCII or does not fit the ustar name/prefix fields, or the size or
// time do not fit their octal fields; then the ustar header block.
std::string EncodeTarHeader(const TarHeader& h);

// Bytes of zero padding after `size` bytes of entry data.
inline int64_t TarPadding(int64_t size) {
  return (kTarBlock - size % kTarBlock) % kTarBlock;
}

// What one raw header block says. `name` joins the ustar prefix when present.
struct RawTarHeader {
  TarHeader h;
  bool zero = false;  // an all-zero block (end of archive)
};
base::Result<RawTarHeader> DecodeTarBlock(std::string_view block);

// Parses PAX records ("%d key=value\n" each) into `out`, later keys winning.
base::Status ParsePaxRecords(std::string_view data, std::map<std::string, std::string>& out);

// A PAX decimal time ("1700000000" or "1700000000.5"): whole seconds, rounded down;
// a number beyond 64 bits gives INT64_MIN or INT64_MAX.
base::Result<int64_t> ParsePaxTime(std::string_view v);
base::Result<int64_t> ParsePaxSize(std::string_view v);

}  // namespace quillmoor::session
