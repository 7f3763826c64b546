// End-to-end session figures in one process: host and viewer ends over loopback
// TCP with the secure channel and the multiplexer, the synthetic 1920×1080 scene
// animating, fps 60. Prints frames per second delivered, bytes per second and the
// delay from capture to OnFrame (median, p99), per quality.
//
// Delay: the capturer wrapper notes when each picture was taken; OnFrame takes the
// oldest note. At "speed" every frame packet answers exactly one picture; at the
// other qualities an idle-time refinement also ends in OnFrame, so the figure
// there is approximate (refinements need an idle pass, rare while the scene moves).

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/testing/loopback_pair.h"
#include "platform/synthetic/synthetic.h"
#include "secure/handshake.h"
#include "session/host.h"
#include "session/viewer.h"

namespace qm = quillmoor;
using qm::base::Now;
using qm::base::TimePoint;

namespace {

struct Notes {
  std::mutex mu;
  std::deque<TimePoint> taken;
  std::vector<double> delays_ms;
  int frames = 0;
  bool counting = false;
};

// Notes the time of every picture the real capturer hands out.
class TimedCapturer final : public qm::platform::Capturer {
 public:
  TimedCapturer(std::unique_ptr<qm::platform::Capturer> c, Notes& n) : c_(std::move(c)), n_(n) {}
  qm::base::Result<qm::codec::Frame> Capture(std::chrono::milliseconds wait) override {
    auto f = c_->Capture(wait);
    if (f) {
      std::lock_guard lock(n_.mu);
      n_.taken.push_back(Now());
    }
    return f;
  }
  void Close() override { c_->Close(); }
  qm::platform::Screen Current() override { return c_->Current(); }
  qm::platform::CursorState Cursor() override { return c_->Cursor(); }
  std::vector<qm::platform::Screen> Screens() override { return c_->Screens(); }
  qm::base::Status Select(int i) override { return c_->Select(i); }

 private:
  std::unique_ptr<qm::platform::Capturer> c_;
  Notes& n_;
};

struct Pair {
  std::unique_ptr<qm::base::Stream> viewer, host;
};

Pair SecurePair() {
  auto tcp = qm::base::LoopbackPair();
  if (!tcp) std::abort();
  qm::secure::Config cfg;
  cfg.Label = "session|bench";
  cfg.PSK = qm::base::Bytes(32, 7);
  std::unique_ptr<qm::base::Stream> rh = std::move(tcp->server), rv = std::move(tcp->client);
  qm::base::Result<std::unique_ptr<qm::secure::Conn>> h = qm::base::Fail("x");
  std::jthread t([&] { h = qm::secure::Server(rh, cfg); });
  auto v = qm::secure::Client(rv, cfg);
  t.join();
  if (!h || !v) std::abort();
  return {std::move(*v), std::move(*h)};
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

void Run(const char* quality, int seconds) {
  Notes notes;
  Pair pair = SecurePair();
  qm::session::HostOptions opts;
  auto synthetic = qm::platform::synthetic::NewSyntheticHost();
  opts.Platform = synthetic;
  opts.Platform.NewCapturer = [&]() -> qm::base::Result<std::unique_ptr<qm::platform::Capturer>> {
    auto c = synthetic.NewCapturer();
    if (!c) return qm::base::Fail(c.error());
    return std::unique_ptr<qm::platform::Capturer>(new TimedCapturer(std::move(*c), notes));
  };
  auto ctx = qm::base::Context::New();
  std::jthread host([&, conn = std::move(pair.host)]() mutable {
    (void)qm::session::ServeHost(ctx, std::move(conn), std::move(opts));
  });
  std::vector<double> kbps;
  qm::session::ViewerCallbacks cb;
  cb.OnFrame = [&](const std::vector<qm::codec::Rect>&, bool) {
    std::lock_guard lock(notes.mu);
    if (notes.taken.empty()) return;
    const double ms = std::chrono::duration<double, std::milli>(Now() - notes.taken.front()).count();
    notes.taken.pop_front();
    if (!notes.counting) return;
    notes.delays_ms.push_back(ms);
    ++notes.frames;
  };
  cb.OnStats = [&](const qm::session::Stats& s) {
    std::lock_guard lock(notes.mu);
    if (notes.counting) kbps.push_back(s.KBps);
  };
  auto viewer = qm::session::NewViewer(std::move(pair.viewer), cb);
  if (!viewer) std::abort();
  (*viewer)->SetFPS(60);
  (*viewer)->SetQuality(quality);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up
  const TimePoint start = Now();
  {
    std::lock_guard lock(notes.mu);
    notes.counting = true;
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  std::lock_guard lock(notes.mu);
  const double secs = std::chrono::duration<double>(Now() - start).count();
  double mean_kbps = 0;
  for (double k : kbps) mean_kbps += k / static_cast<double>(kbps.size());
  std::printf("%-9s fps %.1f  MiB/s %.2f (mean of %zu stats windows)  "
              "capture->OnFrame ms: median %.1f p99 %.1f  (%zu frames)\n",
              quality, notes.frames / secs, mean_kbps / 1024, kbps.size(),
              Percentile(notes.delays_ms, 0.5), Percentile(notes.delays_ms, 0.99),
              notes.delays_ms.size());
  notes.counting = false;
  ctx->Cancel();
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("session end to end, synthetic 1920x1080 animating, fps 60, %d s per quality\n",
              seconds);
  for (const char* q : {"speed", "balanced", "high"}) Run(q, seconds);
  return 0;
}
