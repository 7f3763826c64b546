// End-to-end session figures: host and viewer ends over loopback TCP with the
// secure channel and the multiplexer, the synthetic 1920×1080 scene animating,
// fps 60. Every figure line ends with the load average of the machine.
//
//   session_bench [SECONDS]   one process, per quality: frames per second
//                             delivered, bytes per second and the delay from
//                             capture to OnFrame (median, p99); 5 s by default.
//   session_bench --memory SECONDS [EVERY]
//                             host and viewer in two processes ("balanced"):
//                             the resident memory of each, sampled every EVERY
//                             seconds (10 by default), with the frames delivered.
//
// Delay: the capturer wrapper notes when each picture was taken; OnFrame takes the
// oldest note. At "speed" every frame packet answers exactly one picture; at the
// other qualities an idle-time refinement also ends in OnFrame, so the figure
// there is approximate (refinements need an idle pass, rare while the scene moves).

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/net.h"
#include "base/testing/loopback_pair.h"
#include "bench/load_average.h"
#include "platform/synthetic/synthetic.h"
#include "secure/handshake.h"
#include "session/host.h"
#include "session/viewer.h"

namespace qm = quillmoor;
using qm::base::Now;
using qm::base::TimePoint;
using qm::bench::LoadAverage;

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

qm::secure::Config BenchConfig() {
  qm::secure::Config cfg;
  cfg.Label = "session|bench";
  cfg.PSK = qm::base::Bytes(32, 7);
  return cfg;
}

Pair SecurePair() {
  auto tcp = qm::base::LoopbackPair();
  if (!tcp) std::abort();
  const qm::secure::Config cfg = BenchConfig();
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
              "capture->OnFrame ms: median %.1f p99 %.1f  (%zu frames)  load %s\n",
              quality, notes.frames / secs, mean_kbps / 1024, kbps.size(),
              Percentile(notes.delays_ms, 0.5), Percentile(notes.delays_ms, 0.99),
              notes.delays_ms.size(), LoadAverage().c_str());
  std::fflush(stdout);
  notes.counting = false;
  ctx->Cancel();
}

// --- Memory: the host end in a child process, the viewer end in this one.

// Resident memory of process `pid` in KiB, -1 when it cannot be read.
long ResidentKiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The child: dials the parent and runs the host end until the viewer goes; ends
// with the parent.
[[noreturn]] void ServeHostProcess(const std::string& addr) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  auto tcp = qm::base::DialTcp(addr, qm::base::After(qm::base::seconds(5)));
  if (!tcp) ::_exit(2);
  std::unique_ptr<qm::base::Stream> raw = std::move(*tcp);
  auto conn = qm::secure::Server(raw, BenchConfig());
  if (!conn) ::_exit(2);
  qm::session::HostOptions opts;
  opts.Platform = qm::platform::synthetic::NewSyntheticHost();
  (void)qm::session::ServeHost(qm::base::Context::New(), std::move(*conn), std::move(opts));
  ::_exit(0);
}

// Waits up to 10 s for the child to end, then kills it.
void Reap(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

int Memory(int seconds, int every) {
  // Only the listener exists when the process forks (and no thread runs yet); the
  // connection is the child's own dial, so neither process holds the other's socket.
  auto listener = qm::base::TcpListener::Listen("127.0.0.1:0");
  if (!listener) {
    std::fprintf(stderr, "listen: %s\n", listener.error().Text().c_str());
    return 1;
  }
  const std::string addr = (*listener)->Addr().ToString();
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    (void)listener->release();  // the parent's; this process only dials
    ServeHostProcess(addr);
  }
  auto accepted = (*listener)->Accept(qm::base::After(qm::base::seconds(10)));
  listener->reset();
  if (!accepted) {
    std::fprintf(stderr, "accept: %s\n", accepted.error().Text().c_str());
    Reap(child);
    return 1;
  }
  std::unique_ptr<qm::base::Stream> raw = std::move(*accepted);
  auto conn = qm::secure::Client(raw, BenchConfig());
  if (!conn) {
    std::fprintf(stderr, "handshake: %s\n", conn.error().Text().c_str());
    Reap(child);
    return 1;
  }
  std::atomic<int64_t> frames{0};
  qm::session::ViewerCallbacks cb;
  cb.OnFrame = [&](const std::vector<qm::codec::Rect>&, bool) { ++frames; };
  auto viewer = qm::session::NewViewer(std::move(*conn), cb);
  if (!viewer) {
    std::fprintf(stderr, "viewer: %s\n", viewer.error().Text().c_str());
    Reap(child);
    return 1;
  }
  (*viewer)->SetFPS(60);
  std::printf("memory, two processes, synthetic 1920x1080 animating, fps 60, balanced, %d s\n",
              seconds);
  std::printf("%6s %12s %12s %8s  %s\n", "s", "host KiB", "viewer KiB", "fps", "load");
  const TimePoint start = Now();
  int64_t last_frames = 0;
  TimePoint last = start;
  for (int t = 0; t <= seconds && !(*viewer)->Closed(); t += every) {
    std::this_thread::sleep_until(start + std::chrono::seconds(t));
    const TimePoint now = Now();
    const int64_t f = frames.load();
    const double secs = std::chrono::duration<double>(now - last).count();
    std::printf("%6d %12ld %12ld %8.1f  %s\n", t, ResidentKiB(child), ResidentKiB(::getpid()),
                secs > 0 ? static_cast<double>(f - last_frames) / secs : 0.0,
                LoadAverage().c_str());
    std::fflush(stdout);
    last_frames = f;
    last = now;
  }
  const bool ended_early = (*viewer)->Closed();
  viewer->reset();
  Reap(child);
  if (ended_early) std::printf("the session ended early\n");
  return ended_early ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--memory") {
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 180;
    const int every = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    return Memory(seconds, every);
  }
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("session end to end, synthetic 1920x1080 animating, fps 60, %d s per quality\n",
              seconds);
  for (const char* q : {"speed", "balanced", "high"}) Run(q, seconds);
  return 0;
}
