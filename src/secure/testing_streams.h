#pragma once
// Test helpers for the secure channel's tests: a scripted carrier and a
// recording wrapper around a real one.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/stream.h"

namespace quillmoor::secure::fakes {

// A carrier whose reads come from a script and whose writes are kept. Each
// scripted step is either bytes (handed out at most `max_read` at a time) or an
// error for one Read call. After the script: ErrEOF. Single-threaded.
class ScriptedStream final : public base::Stream {
 public:
  void AddBytes(base::ByteSpan b);
  void AddError(base::Error e);
  void set_max_read(size_t n) { max_read_ = n; }

  base::Result<size_t> Read(base::MutableByteSpan p) override;
  base::Result<size_t> Write(base::ByteSpan p) override;
  void Close() override { closed_ = true; }
  void SetReadDeadline(base::TimePoint) override {}
  void SetWriteDeadline(base::TimePoint) override {}
  std::string RemoteAddr() const override { return "script"; }

  // One entry per Write call.
  const std::vector<base::Bytes>& writes() const { return writes_; }
  bool closed() const { return closed_; }
  size_t reads() const { return reads_; }

 private:
  struct Step {
    base::Bytes bytes;
    std::optional<base::Error> error;
  };
  std::deque<Step> script_;
  size_t max_read_ = SIZE_MAX;
  std::vector<base::Bytes> writes_;
  size_t reads_ = 0;
  bool closed_ = false;
};

// Forwards to an owned carrier and records the deadlines set and the sizes of
// the writes. Thread-safe like the carrier it wraps.
class RecordingStream final : public base::Stream {
 public:
  explicit RecordingStream(std::unique_ptr<base::Stream> inner) : inner_(std::move(inner)) {}

  base::Result<size_t> Read(base::MutableByteSpan p) override { return inner_->Read(p); }
  base::Result<size_t> Write(base::ByteSpan p) override;
  void Close() override { inner_->Close(); }
  void SetReadDeadline(base::TimePoint t) override;
  void SetWriteDeadline(base::TimePoint t) override;
  std::string RemoteAddr() const override { return inner_->RemoteAddr(); }

  std::vector<size_t> write_sizes() const;
  std::vector<base::TimePoint> read_deadlines() const;
  std::vector<base::TimePoint> write_deadlines() const;

 private:
  std::unique_ptr<base::Stream> inner_;
  mutable std::mutex mu_;
  std::vector<size_t> write_sizes_;
  std::vector<base::TimePoint> read_deadlines_, write_deadlines_;
};

}  // namespace quillmoor::secure::fakes
