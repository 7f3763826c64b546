#include "session/tar_format.h"

#include <charconv>
#include <cstring>

namespace quillmoor::session {

const base::Error ErrBadTar = base::Error::Fixed("pacote tar inválido");

namespace {

constexpr int64_t kMaxOctal11 = 077777777777LL;  // 8 GiB - 1

// Field offsets of the ustar header.
struct Field {
  size_t off, len;
};
constexpr Field kName{0, 100}, kMode{100, 8}, kUid{108, 8}, kGid{116, 8}, kSize{124, 12},
    kMtime{136, 12}, kChksum{148, 8}, kType{156, 1}, kMagic{257, 6}, kVersion{263, 2},
    kPrefix{345, 155};

void PutOctal(std::string& b, Field f, int64_t v) {
  // len-1 digits, zero-padded, then NUL.
  for (size_t i = f.len - 1; i-- > 0;) {
    b[f.off + i] = static_cast<char>('0' + (v & 7));
    v >>= 3;
  }
  b[f.off + f.len - 1] = '\0';
}

void PutText(std::string& b, Field f, std::string_view s) {
  std::memcpy(&b[f.off], s.data(), std::min(s.size(), f.len));
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c == 0 || c >= 0x80) return false;
  }
  return true;
}

// Splits `name` into ustar prefix and name fields; false when it cannot.
bool SplitUstarName(std::string_view name, std::string& prefix, std::string& rest) {
  if (name.size() <= kName.len) {
    prefix.clear();
    rest = name;
    return true;
  }
  size_t limit = std::min(name.size() - 1, kPrefix.len);
  for (size_t i = limit + 1; i-- > 0;) {
    if (name[i] != '/') continue;
    if (name.size() - i - 1 > kName.len || name.size() - i - 1 == 0) break;
    prefix = name.substr(0, i);
    rest = name.substr(i + 1);
    return true;
  }
  return false;
}

std::string PaxRecord(std::string_view key, std::string_view value) {
  size_t body = 1 + key.size() + 1 + value.size() + 1;  // " key=value\n"
  size_t len = body + 1;
  while (std::to_string(len).size() + body != len) len = std::to_string(len).size() + body;
  return std::to_string(len) + " " + std::string(key) + "=" + std::string(value) + "\n";
}

void SetChecksum(std::string& b) {
  std::memset(&b[kChksum.off], ' ', kChksum.len);
  unsigned sum = 0;
  for (unsigned char c : b) sum += c;
  PutOctal(b, {kChksum.off, 7}, sum);  // six digits, NUL, then the space kept
}

std::string UstarBlock(std::string_view prefix, std::string_view name, const TarHeader& h,
                       int64_t size, int64_t mtime, char type) {
  std::string b(kTarBlock, '\0');
  PutText(b, kName, name);
  PutOctal(b, kMode, h.mode & 07777);
  PutOctal(b, kUid, 0);
  PutOctal(b, kGid, 0);
  PutOctal(b, kSize, size);
  PutOctal(b, kMtime, mtime);
  b[kType.off] = type;
  PutText(b, kMagic, std::string_view("ustar\0", 6));
  PutText(b, kVersion, "00");
  PutText(b, kPrefix, prefix);
  SetChecksum(b);
  return b;
}

std::string PaxName(std::string_view name) {
  std::string_view base = name;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (size_t cut = base.rfind('/'); cut != std::string_view::npos) base = base.substr(cut + 1);
  std::string clean;
  for (unsigned char c : base) clean.push_back(c < 0x80 && c != 0 ? static_cast<char>(c) : '_');
  return "PaxHeaders.0/" + clean.substr(0, 80);
}

}  // namespace

std::string EncodeTarHeader(const TarHeader& h) {
  std::string records, prefix, rest;
  bool name_fits = IsAscii(h.name) && SplitUstarName(h.name, prefix, rest);
  if (!name_fits) records += PaxRecord("path", h.name);
  bool size_fits = h.size >= 0 && h.size <= kMaxOctal11;
  if (!size_fits) records += PaxRecord("size", std::to_string(h.size));
  bool mtime_fits = h.mtime >= 0 && h.mtime <= kMaxOctal11;
  if (!mtime_fits) records += PaxRecord("mtime", std::to_string(h.mtime));
  std::string out;
  if (!records.empty()) {
    TarHeader px;
    px.mode = 0644;
    out += UstarBlock("", PaxName(h.name), px, static_cast<int64_t>(records.size()),
                      mtime_fits ? h.mtime : 0, 'x');
    out += records;
    out.append(TarPadding(static_cast<int64_t>(records.size())), '\0');
  }
  if (!name_fits) {
    prefix.clear();
    rest = IsAscii(h.name) ? h.name.substr(0, kName.len) : PaxName(h.name).substr(13);
  }
  out += UstarBlock(prefix, rest, h, size_fits ? h.size : 0, mtime_fits ? h.mtime : 0, h.type);
  return out;
}

namespace {

std::string_view FieldText(std::string_view b, Field f) {
  std::string_view s = b.substr(f.off, f.len);
  if (size_t nul = s.find('\0'); nul != std::string_view::npos) s = s.substr(0, nul);
  return s;
}

base::Result<int64_t> ParseNumber(std::string_view b, Field f) {
  std::string_view s = b.substr(f.off, f.len);
  auto first = static_cast<unsigned char>(s[0]);
  if (first & 0x80) {  // base-256 (GNU): big-endian two's complement
    if (first == 0xff) return base::Fail(ErrBadTar);
    uint64_t v = first & 0x7f;
    for (size_t i = 1; i < s.size(); ++i) {
      if (v >> 55) return base::Fail(ErrBadTar);
      v = (v << 8) | static_cast<unsigned char>(s[i]);
    }
    if (v > static_cast<uint64_t>(INT64_MAX)) return base::Fail(ErrBadTar);
    return static_cast<int64_t>(v);
  }
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\0')) ++i;
  int64_t v = 0;
  for (; i < s.size() && s[i] != ' ' && s[i] != '\0'; ++i) {
    if (s[i] < '0' || s[i] > '7' || (v >> 60)) return base::Fail(ErrBadTar);
    v = v * 8 + (s[i] - '0');
  }
  return v;
}

bool ChecksumMatches(std::string_view b) {
  auto stored = ParseNumber(b, kChksum);
  if (!stored) return false;
  int64_t usum = 0, ssum = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    bool in_field = i >= kChksum.off && i < kChksum.off + kChksum.len;
    unsigned char c = in_field ? ' ' : static_cast<unsigned char>(b[i]);
    usum += c;
    ssum += static_cast<signed char>(c);
  }
  return *stored == usum || *stored == ssum;
}

base::Result<int64_t> ParseDecimal(std::string_view v) {
  int64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size()) return base::Fail(ErrBadTar);
  return n;
}

}  // namespace

base::Result<RawTarHeader> DecodeTarBlock(std::string_view b) {
  RawTarHeader out;
  if (b.size() != kTarBlock) return base::Fail(ErrBadTar);
  if (b.find_first_not_of('\0') == std::string_view::npos) {
    out.zero = true;
    return out;
  }
  if (!ChecksumMatches(b)) return base::Fail(ErrBadTar);
  auto mode = ParseNumber(b, kMode);
  auto size = ParseNumber(b, kSize);
  auto mtime = ParseNumber(b, kMtime);
  if (!mode || !size || !mtime) return base::Fail(ErrBadTar);
  out.h.mode = static_cast<uint32_t>(*mode & 07777);
  out.h.size = *size;
  out.h.mtime = *mtime;
  out.h.type = b[kType.off];
  out.h.name = std::string(FieldText(b, kName));
  // POSIX ustar ("ustar\0") carries a name prefix; GNU ("ustar  ") uses the bytes
  // for other fields.
  if (b.substr(kMagic.off, 6) == std::string_view("ustar\0", 6)) {
    std::string_view prefix = FieldText(b, kPrefix);
    if (!prefix.empty()) out.h.name = std::string(prefix) + "/" + out.h.name;
  }
  return out;
}

base::Status ParsePaxRecords(std::string_view data, std::map<std::string, std::string>& out) {
  while (!data.empty()) {
    if (data.find_first_not_of('\0') == std::string_view::npos) break;  // trailing NULs
    size_t sp = data.find(' ');
    if (sp == std::string_view::npos) return base::Fail(ErrBadTar);
    auto len = ParseDecimal(data.substr(0, sp));
    if (!len || *len <= static_cast<int64_t>(sp) + 1 ||
        *len > static_cast<int64_t>(data.size())) {
      return base::Fail(ErrBadTar);
    }
    std::string_view rec = data.substr(sp + 1, *len - sp - 1);
    if (rec.empty() || rec.back() != '\n') return base::Fail(ErrBadTar);
    rec.remove_suffix(1);
    size_t eq = rec.find('=');
    if (eq == std::string_view::npos || eq == 0) return base::Fail(ErrBadTar);
    out[std::string(rec.substr(0, eq))] = std::string(rec.substr(eq + 1));
    data.remove_prefix(*len);
  }
  return {};
}

base::Result<int64_t> ParsePaxTime(std::string_view v) {
  std::string_view whole = v.substr(0, v.find('.'));
  bool negative = !whole.empty() && whole[0] == '-';
  int64_t n = 0;
  auto [p, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), n);
  const bool out_of_range = ec == std::errc::result_out_of_range;
  if (p != whole.data() + whole.size() || (ec != std::errc() && !out_of_range)) {
    return base::Fail(ErrBadTar);
  }
  // A number beyond 64 bits stands for the farthest time there is.
  if (out_of_range) return negative ? INT64_MIN : INT64_MAX;
  // A negative time with a fraction rounds down one more second.
  if (negative && n > INT64_MIN && whole.size() < v.size() &&
      v.substr(whole.size() + 1).find_first_not_of('0') != std::string_view::npos) {
    return n - 1;
  }
  return n;
}

base::Result<int64_t> ParsePaxSize(std::string_view v) {
  auto n = ParseDecimal(v);
  if (!n || *n < 0) return base::Fail(ErrBadTar);
  return n;
}

}  // namespace quillmoor::session
