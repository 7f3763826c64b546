#pragma once
// MemStream: an in-memory Stream for tests and fuzz targets. Reads come from a
// fixed input, at most `chunk` bytes per call, then ErrEOF; an error may be
// scripted at one input offset (returned once). Every Write call is recorded.
// Not thread-safe.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"

namespace quillmoor::proto::testing {

class MemStream final : public base::Stream {
 public:
  explicit MemStream(std::string input = {}, size_t chunk = SIZE_MAX)
      : in_(std::move(input)), chunk_(std::max<size_t>(chunk, 1)) {}
  // The same over a copy of `input`'s bytes.
  explicit MemStream(base::ByteSpan input, size_t chunk = SIZE_MAX)
      : MemStream(std::string(base::AsChars(input)), chunk) {}

  // The next read that starts at input offset `at` fails once with `err`.
  void FailReadAt(size_t at, base::Error err) { fail_at_ = at, fail_err_ = std::move(err); }
  // Every Write fails with `err`.
  void FailWrites(base::Error err) { write_err_ = std::move(err); }

  size_t consumed() const { return pos_; }
  const std::vector<std::string>& writes() const { return writes_; }
  std::string written() const {
    std::string all;
    for (const auto& w : writes_) all += w;
    return all;
  }

  base::Result<size_t> Read(base::MutableByteSpan p) override {
    if (p.empty()) return 0;
    if (fail_at_ && *fail_at_ == pos_) {
      fail_at_.reset();
      return base::Fail(*fail_err_);
    }
    size_t limit = chunk_;
    if (fail_at_ && *fail_at_ > pos_) limit = std::min(limit, *fail_at_ - pos_);
    const size_t n = std::min({p.size(), in_.size() - pos_, limit});
    if (n == 0) return base::Fail(base::ErrEOF);
    std::memcpy(p.data(), in_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  base::Result<size_t> Write(base::ByteSpan p) override {
    if (write_err_) return base::Fail(*write_err_);
    writes_.emplace_back(base::AsChars(p));
    return p.size();
  }
  void Close() override {}
  void SetReadDeadline(base::TimePoint) override {}
  void SetWriteDeadline(base::TimePoint) override {}
  std::string RemoteAddr() const override { return {}; }

 private:
  std::string in_;
  size_t chunk_;
  size_t pos_ = 0;
  std::optional<size_t> fail_at_;
  std::optional<base::Error> fail_err_;
  std::optional<base::Error> write_err_;
  std::vector<std::string> writes_;
};

}  // namespace quillmoor::proto::testing
