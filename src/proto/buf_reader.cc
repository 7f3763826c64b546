#include "proto/buf_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quillmoor::proto {

const base::Error ErrLineTooLong = base::Error::Fixed("linha grande demais");

BufReader::BufReader(base::Stream& s, size_t size)
    : s_(s), cap_(std::max<size_t>(size, 16)), buf_(new uint8_t[cap_]) {}

base::Status BufReader::Fill() {
  begin_ = end_ = 0;
  auto n = s_.Read(base::MutableByteSpan(buf_.get(), cap_));
  if (!n) return base::Fail(n.error());
  end_ = *n;
  return {};
}

base::Result<size_t> BufReader::Read(base::MutableByteSpan p) {
  if (p.empty()) return 0;
  if (!pending_.empty()) {
    const size_t n = std::min(p.size(), pending_.size());
    std::memcpy(p.data(), pending_.data(), n);
    pending_.erase(0, n);
    return n;
  }
  if (begin_ == end_) {
    // A large read bypasses the buffer.
    if (p.size() >= cap_) return s_.Read(p);
    if (auto st = Fill(); !st) return base::Fail(st.error());
  }
  const size_t n = std::min(p.size(), end_ - begin_);
  std::memcpy(p.data(), buf_.get() + begin_, n);
  begin_ += n;
  return n;
}

base::Result<std::string> BufReader::ReadLine(size_t max_len) {
  for (;;) {
    if (begin_ == end_) {
      if (auto st = Fill(); !st) {
        if (st.error().Is(base::ErrEOF) && !pending_.empty()) {
          return base::Fail(base::ErrUnexpectedEOF);
        }
        return base::Fail(st.error());
      }
      continue;
    }
    const uint8_t* start = buf_.get() + begin_;
    const size_t avail = end_ - begin_;
    const auto* nl = static_cast<const uint8_t*>(std::memchr(start, '\n', avail));
    const size_t take = nl != nullptr ? static_cast<size_t>(nl - start) + 1 : avail;
    if (pending_.size() + take > max_len) {
      pending_.clear();
      begin_ += take;
      return base::Fail(ErrLineTooLong);
    }
    pending_.append(reinterpret_cast<const char*>(start), take);
    begin_ += take;
    if (nl != nullptr) return std::exchange(pending_, std::string());
  }
}

}  // namespace quillmoor::proto
