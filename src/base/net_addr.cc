// Address text forms shared by both socket implementations.

#include <charconv>

#include "base/net.h"

namespace quillmoor::base {

const Error ErrDatagramTooLarge = Error::Fixed("datagrama maior que o buffer");

namespace {

// Parses a decimal number of at most `max` with no sign, spaces or leading '+'.
std::optional<uint32_t> ParseDecimal(std::string_view s, uint32_t max) {
  // Five characters cover "65535", the largest value asked for. The check also keeps a long run of
  // digits away from from_chars and its uint32_t.
  if (s.empty() || s.size() > 5) return std::nullopt;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A sign, a space or a trailing character leaves ec set or end short of the text. For example,
  // "5x" stops at 'x' and is rejected.
  if (ec != std::errc() || end != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

std::optional<uint32_t> ParseIPv4(std::string_view s) {
  uint32_t ip = 0;
  for (int i = 0; i < 4; ++i) {
    // The first three parts end at the next dot; the fourth takes the rest of the text. A dot past
    // index 3 means a part longer than three digits. An empty part, as in "1..3.4", reaches
    // ParseDecimal as "" and fails there.
    size_t dot = i < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos || dot > 3) return std::nullopt;
    // "010" would be octal to some parsers: accept only the canonical form.
    if (dot > 1 && s[0] == '0') return std::nullopt;
    auto part = ParseDecimal(s.substr(0, dot), 255);
    if (!part) return std::nullopt;
    ip = (ip << 8) | *part;
    // After the fourth part nothing is left, so an extra part shows up inside the fourth one. In
    // "1.2.3.4.5" the last part is "4.5", and ParseDecimal fails on the '.'.
    s.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  return ip;
}

}  // namespace

std::optional<NetAddr> NetAddr::Parse(std::string_view text) {
  // The last colon splits off the port. An IPv4 part never holds a colon, so any earlier colon
  // stays in the address part and fails there.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto ip = ParseIPv4(text.substr(0, colon));
  auto port = ParseDecimal(text.substr(colon + 1), 65535);
  if (!ip || !port) return std::nullopt;
  return NetAddr{*ip, static_cast<uint16_t>(*port)};
}

// The address is in host order, top byte first: 0x7f000001 gives "127", "0", "0", "1".
std::string NetAddr::IpString() const {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xff) + "." +
         std::to_string((ip >> 8) & 0xff) + "." + std::to_string(ip & 0xff);
}

std::string NetAddr::ToString() const { return IpString() + ":" + std::to_string(port); }

Result<HostPort> SplitHostPort(std::string_view text) {
  // The error quotes the whole input text, which the tests check.
  auto bad = [&] { return Fail("endereço inválido: \"" + std::string(text) + "\""); };
  // Using the last colon keeps IPv6 colons in the host: "[::1]:80" splits into "[::1]" and "80".
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return bad();
  std::string_view host = text.substr(0, colon);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return bad();
    // This drops the brackets: "[::1]" becomes "::1".
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return bad();  // a bare IPv6 address needs brackets
  }
  auto port = ParseDecimal(text.substr(colon + 1), 65535);
  if (!port) return bad();
  return HostPort{std::string(host), static_cast<uint16_t>(*port)};
}

}  // namespace quillmoor::base
