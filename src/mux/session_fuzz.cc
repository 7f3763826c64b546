// libFuzzer target: arbitrary bytes from the peer into a multiplexer session.
// The session must end cleanly at the end of the input: no crash, no hang, no
// allocation beyond what the windows allow.
//
// First input byte: bit 0 selects the client end (which first opens two streams
// so that ACK, FIN and RST meet streams of its own); the rest is the wire.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "mux/session.h"

namespace {

using namespace quillmoor;

// Hands the input out in pieces once released, then reports the end; swallows writes.
class FeedStream : public base::Stream {
 public:
  FeedStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  base::Result<size_t> Read(base::MutableByteSpan p) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return released_ || closed_; });
    if (closed_) return base::Fail(base::ErrClosed);
    if (pos_ == size_) return base::Fail(base::ErrEOF);
    const size_t n = std::min({p.size(), size_ - pos_, size_t{1500}});
    std::memcpy(p.data(), data_ + pos_, n);
    pos_ += n;
    return n;
  }
  base::Result<size_t> Write(base::ByteSpan p) override {
    std::lock_guard lock(mu_);
    if (closed_) return base::Fail(base::ErrClosed);
    return p.size();
  }
  void Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  void SetReadDeadline(base::TimePoint) override {}
  void SetWriteDeadline(base::TimePoint) override {}
  std::string RemoteAddr() const override { return "fuzz"; }

 private:
  const uint8_t* data_;
  const size_t size_;
  size_t pos_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  bool closed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool client = data[0] & 1;
  auto feed = std::make_unique<FeedStream>(data + 1, size - 1);
  FeedStream* wire = feed.get();
  mux::Options opts;
  opts.keepalive = false;
  auto session = client ? mux::Session::Client(std::move(feed), opts) : mux::Session::Server(std::move(feed), opts);
  if (client) {
    (void)session->Open();
    (void)session->Open();
  }
  wire->Release();
  session->WaitClosed();
  return 0;
}
