#include "config/resolve.h"

#include <algorithm>

#include "base/bytes.h"

namespace quillmoor::config {

const base::Error ErrServerKeyMissing =
    base::Error::Fixed("chave pública do servidor não configurada");
const base::Error ErrServerKeyInvalid = base::Error::Fixed("chave pública do servidor inválida");

namespace {

// White space of Unicode (category Z plus the ASCII and Latin-1 controls that
// count as space): U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The code point of the `len`-byte UTF-8 sequence at s[pos] (the caller has checked
// the lead byte and the length); 0xFFFFFFFF when a continuation byte is wrong.
char32_t DecodeAt(std::string_view s, size_t pos, size_t len) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[pos + i]); };
  if (len == 1) return b(0);
  char32_t c = b(0) & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0xFFFFFFFF;
    c = (c << 6) | (b(i) & 0x3F);
  }
  return c;
}

size_t SeqLen(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// Length of the white-space character starting `s`, or 0.
size_t LeadingSpace(std::string_view s) {
  const size_t len = SeqLen(static_cast<uint8_t>(s[0]));
  if (len == 0 || len > s.size()) return 0;
  return IsSpace(DecodeAt(s, 0, len)) ? len : 0;
}

// Length of the white-space character ending `s`, or 0.
size_t TrailingSpace(std::string_view s) {
  for (size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    const size_t pos = s.size() - len;
    if (SeqLen(static_cast<uint8_t>(s[pos])) == len) {
      return IsSpace(DecodeAt(s, pos, len)) ? len : 0;
    }
  }
  return 0;
}

bool FallsToBuiltin(std::string_view env, std::string_view file) {
  return TrimSpace(env).empty() && file.empty();
}

std::string_view Pick(std::string_view env, std::string_view file, std::string_view builtin) {
  if (std::string_view e = TrimSpace(env); !e.empty()) return e;
  if (!file.empty()) return file;
  return builtin;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    const size_t n = LeadingSpace(s);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    const size_t n = TrailingSpace(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string ResolveServer(std::string_view env, std::string_view file, std::string_view builtin) {
  return std::string(Pick(env, file, builtin));
}

base::Result<ServerPublicKey> ResolveServerKey(std::string_view env, std::string_view file,
                                               std::string_view builtin) {
  const std::string_view text = Pick(env, file, builtin);
  if (text.empty()) return base::Fail(ErrServerKeyMissing);
  base::Bytes raw;
  ServerPublicKey key{};
  if (!base::Base64Decode(text, raw) || raw.size() != key.size()) {
    return base::Fail(ErrServerKeyInvalid);
  }
  std::copy(raw.begin(), raw.end(), key.begin());
  return key;
}

base::Result<ServerPublicKey> ResolveServerKey(const ServerSettings& env, const ServerSettings& file,
                                               const base::Result<ServerSettings>& builtin) {
  if (builtin) return ResolveServerKey(env.key, file.key, builtin->key);
  if (FallsToBuiltin(env.server, file.server) || FallsToBuiltin(env.key, file.key)) {
    return base::Fail(builtin.error());
  }
  return ResolveServerKey(env.key, file.key, "");
}

std::string ResolveProfile(std::string_view env) {
  std::string out;
  for (char c : TrimSpace(env)) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum) out.push_back(c);
  }
  return out;
}

}  // namespace quillmoor::config
