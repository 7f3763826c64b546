/*
 * Reads a stream into one growing string until every needle appears somewhere in it, a read fails,
 * or 10000 reads pass, all under one 15-second deadline set at the start.
 */
#include "session/testing/stream_text.h"

#include <cstdint>

#include "base/clock.h"

namespace quillmoor::session::testing {

std::string ReadUntil(base::Stream& s, std::initializer_list<std::string_view> needles) {
  std::string got;
  s.SetReadDeadline(base::After(base::seconds(15)));
  uint8_t buf[4096];
  // The whole text is searched again after each read, so a needle split across two reads is found
  // once both parts have arrived.
  auto missing = [&] {
    for (std::string_view n : needles) {
      if (got.find(n) == std::string::npos) return true;
    }
    return false;
  };
  for (int i = 0; i < 10000 && missing(); ++i) {
    auto r = s.Read(buf);
    if (!r) break;
    got.append(reinterpret_cast<char*>(buf), *r);
  }
  return got;
}

}  // namespace quillmoor::session::testing
