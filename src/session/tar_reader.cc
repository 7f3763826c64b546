#include "session/tar_reader.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace quillmoor::session {

namespace {

// Applies PAX records to a header (only the keys the extractor uses).
base::Status ApplyPax(const std::map<std::string, std::string>& pax, TarHeader& h) {
  if (auto it = pax.find("path"); it != pax.end()) h.name = it->second;
  if (auto it = pax.find("size"); it != pax.end()) {
    auto n = ParsePaxSize(it->second);
    if (!n) return base::Fail(n.error());
    h.size = *n;
  }
  if (auto it = pax.find("mtime"); it != pax.end()) {
    auto t = ParsePaxTime(it->second);
    if (!t) return base::Fail(t.error());
    h.mtime = *t;
  }
  return {};
}

base::Status Unexpected(const base::Error& e) {
  return base::Fail(e.Is(base::ErrEOF) ? base::ErrUnexpectedEOF : e);
}

}  // namespace

base::Status TarReader::Discard(int64_t n) {
  uint8_t buf[16384];
  while (n > 0) {
    auto r = src_.Read({buf, static_cast<size_t>(std::min<int64_t>(n, sizeof buf))});
    if (!r) return Unexpected(r.error());
    n -= static_cast<int64_t>(*r);
  }
  return {};
}

base::Status TarReader::ReadBlock(std::string& block) {
  block.assign(kTarBlock, '\0');
  auto st = base::ReadFull(src_, {reinterpret_cast<uint8_t*>(block.data()), kTarBlock});
  if (!st) return Unexpected(st.error());
  return {};
}

base::Result<std::string> TarReader::ReadMeta(int64_t size) {
  if (size < 0 || size > kMaxTarMetaSize) return base::Fail(ErrBadTar);
  std::string data(static_cast<size_t>(size), '\0');
  auto st = base::ReadFull(src_, {reinterpret_cast<uint8_t*>(data.data()), data.size()});
  if (!st) return base::Fail(Unexpected(st.error()).error());
  if (auto d = Discard(TarPadding(size)); !d) return base::Fail(d.error());
  return data;
}

base::Result<std::optional<TarHeader>> TarReader::Next() {
  if (auto st = Discard(remaining_ + padding_); !st) return base::Fail(st.error());
  remaining_ = padding_ = 0;
  std::map<std::string, std::string> pax;
  std::optional<std::string> long_name;
  std::string block;
  for (int meta = 0; meta < 64; ++meta) {  // bounded run of metadata entries
    if (auto st = ReadBlock(block); !st) return base::Fail(st.error());
    auto raw = DecodeTarBlock(block);
    if (!raw) return base::Fail(raw.error());
    if (raw->zero) return std::optional<TarHeader>();  // end of archive
    TarHeader& h = raw->h;
    if (h.type == 'x' || h.type == 'g' || h.type == 'L' || h.type == 'K') {
      auto data = ReadMeta(h.size);
      if (!data) return base::Fail(data.error());
      if (h.type == 'x') {
        if (auto st = ParsePaxRecords(*data, pax); !st) return base::Fail(st.error());
      } else if (h.type == 'L') {
        long_name = data->substr(0, data->find('\0'));
      }
      continue;
    }
    if (long_name) h.name = *long_name;
    if (auto st = ApplyPax(pax, h); !st) return base::Fail(st.error());
    h.mtime = std::clamp(h.mtime, kMinTarTime, kMaxTarTime);
    if (h.size < 0) return base::Fail(ErrBadTar);
    if (h.type == '\0') h.type = (!h.name.empty() && h.name.back() == '/') ? '5' : '0';
    // Links, devices and folders carry no data in the stream whatever the size says.
    bool has_data = h.type != '1' && h.type != '2' && h.type != '3' && h.type != '4' &&
                    h.type != '5' && h.type != '6';
    remaining_ = has_data ? h.size : 0;
    padding_ = TarPadding(remaining_);
    return std::optional<TarHeader>(std::move(h));
  }
  return base::Fail(ErrBadTar);
}

base::Result<size_t> TarReader::Read(base::MutableByteSpan p) {
  if (p.empty()) return 0;
  if (remaining_ == 0) return base::Fail(base::ErrEOF);
  auto r = src_.Read(p.first(static_cast<size_t>(std::min<int64_t>(remaining_, p.size()))));
  if (!r) return base::Fail(Unexpected(r.error()).error());
  remaining_ -= static_cast<int64_t>(*r);
  return r;
}

}  // namespace quillmoor::session
