/*
 * Buffers writes to a Stream and keeps the first stream error in err_, after which Write and Flush
 * both fail with it.
 */
#include "session/buf_writer.h"

#include <algorithm>
#include <cstring>

namespace quillmoor::session {

BufWriter::BufWriter(base::Stream& s, size_t size) : s_(s), buf_(std::max<size_t>(size, 1)) {}

base::Result<size_t> BufWriter::Write(base::ByteSpan p) {
  if (err_) return base::Fail(*err_);
  if (p.size() > buf_.size() - used_) {
    if (auto st = Flush(); !st) return base::Fail(st.error());
  }
  // When p did not fit, the flush above left used_ at zero, so a write as large as the buffer (4
  // bytes into a 4-byte buffer) skips the copy.
  if (p.size() >= buf_.size()) {
    if (auto st = base::WriteAll(s_, p); !st) {
      err_ = st.error();
      return base::Fail(*err_);
    }
    return p.size();
  }
  if (!p.empty()) std::memcpy(buf_.data() + used_, p.data(), p.size());
  used_ += p.size();
  return p.size();
}

base::Status BufWriter::Flush() {
  if (err_) return base::Fail(*err_);
  if (used_ == 0) return {};
  auto st = base::WriteAll(s_, base::ByteSpan(buf_.data(), used_));
  // Emptied even on failure, since err_ then blocks any retry.
  used_ = 0;
  if (!st) err_ = st.error();
  return st;
}

}  // namespace quillmoor::session
