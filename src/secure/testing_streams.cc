/*
 * Test carriers: ScriptedStream plays a queue of byte chunks and errors to successive Read calls
 * and keeps each Write. RecordingStream logs write sizes and deadlines under a mutex, then
 * forwards each call to the carrier it owns.
 */
#include "secure/testing_streams.h"

#include <algorithm>
#include <cstring>

namespace quillmoor::secure::fakes {

void ScriptedStream::AddBytes(base::ByteSpan b) {
  script_.push_back(Step{base::Bytes(b.begin(), b.end()), std::nullopt});
}

void ScriptedStream::AddError(base::Error e) { script_.push_back(Step{{}, std::move(e)}); }

base::Result<size_t> ScriptedStream::Read(base::MutableByteSpan p) {
  // Every call is counted, including reads into an empty buffer, which return 0 without consuming
  // the script.
  ++reads_;
  if (p.empty()) return 0;
  // Empty byte steps are skipped so they never show up as a 0-byte read.
  while (!script_.empty() && !script_.front().error && script_.front().bytes.empty()) {
    script_.pop_front();
  }
  if (script_.empty()) return base::Fail(base::ErrEOF);
  Step& step = script_.front();
  if (step.error) {
    base::Error e = *step.error;
    script_.pop_front();
    return base::Fail(e);
  }
  // For example, with a 10-byte step, max_read 3 and an 8-byte buffer, 3 bytes are returned and 7
  // stay at the front of the step.
  const size_t n = std::min({p.size(), step.bytes.size(), max_read_});
  std::memcpy(p.data(), step.bytes.data(), n);
  step.bytes.erase(step.bytes.begin(), step.bytes.begin() + static_cast<ptrdiff_t>(n));
  return n;
}

base::Result<size_t> ScriptedStream::Write(base::ByteSpan p) {
  // Writes are refused after Close. Before that, each call keeps one copy and reports every byte
  // as written.
  if (closed_) return base::Fail(base::ErrClosed);
  writes_.emplace_back(p.begin(), p.end());
  return p.size();
}

base::Result<size_t> RecordingStream::Write(base::ByteSpan p) {
  {
    // The lock covers only the log, not the forwarded call, so a slow carrier does not block the
    // getters.
    std::lock_guard lock(mu_);
    write_sizes_.push_back(p.size());
  }
  return inner_->Write(p);
}

void RecordingStream::SetReadDeadline(base::TimePoint t) {
  {
    std::lock_guard lock(mu_);
    read_deadlines_.push_back(t);
  }
  inner_->SetReadDeadline(t);
}

void RecordingStream::SetWriteDeadline(base::TimePoint t) {
  {
    std::lock_guard lock(mu_);
    write_deadlines_.push_back(t);
  }
  inner_->SetWriteDeadline(t);
}

// Each getter returns a copy taken under the lock, so callers never read a vector while another
// thread appends to it.
std::vector<size_t> RecordingStream::write_sizes() const {
  std::lock_guard lock(mu_);
  return write_sizes_;
}

std::vector<base::TimePoint> RecordingStream::read_deadlines() const {
  std::lock_guard lock(mu_);
  return read_deadlines_;
}

std::vector<base::TimePoint> RecordingStream::write_deadlines() const {
  std::lock_guard lock(mu_);
  return write_deadlines_;
}

}  // namespace quillmoor::secure::fakes
