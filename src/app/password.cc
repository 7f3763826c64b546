/*
 * Makes, normalises and formats session passwords. GeneratePassword fills each of the eight
 * positions with an unbiased random index into the alphabet, drawn by UniformBelow. The other two
 * functions are plain string transforms with no shared state.
 */
#include "app/password.h"

#include <cstdio>
#include <cstdlib>

#include "app/text_fold.h"
#include "crypto/random.h"

namespace quillmoor::app {
namespace {

// A uniform integer in [0, n) by rejection, so no value is favoured.
uint32_t UniformBelow(uint32_t n) {
  // For n = 31, UINT32_MAX % 31 is 3, so limit is 4294967292 = 31 × 138547332. Only the four
  // highest values are drawn again.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % n;  // multiple of n
  for (;;) {
    uint8_t raw[4];
    if (!crypto::RandomBytes(raw)) {
      std::fputs("quillmoor: secure random source failed\n", stderr);
      std::abort();
    }
    // The four random bytes are assembled little-endian into one 32-bit value.
    const uint32_t v = uint32_t{raw[0]} | uint32_t{raw[1]} << 8 | uint32_t{raw[2]} << 16 |
                       uint32_t{raw[3]} << 24;
    if (v < limit) return v % n;
  }
}

}  // namespace

std::string GeneratePassword() {
  std::string pw(kPasswordLength, ' ');
  for (char& c : pw) c = kPasswordAlphabet[UniformBelow(kPasswordAlphabet.size())];
  return pw;
}

std::string NormalizePassword(std::string_view typed) {
  std::string out = LowerCase(TrimSpace(typed));
  // For example, "  AB-cd EF " becomes "abcdef".
  std::erase_if(out, [](char c) { return c == ' ' || c == '-'; });
  return out;
}

std::string DisplayPassword(std::string_view password) {
  if (password.size() != kPasswordLength) return std::string(password);
  // "abcdefgh" becomes "abcd-efgh".
  return std::string(password.substr(0, 4)) + "-" + std::string(password.substr(4));
}

}  // namespace quillmoor::app
