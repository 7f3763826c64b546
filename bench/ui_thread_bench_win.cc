// ui_thread_bench_win: does the UI thread stay free while this computer is
// served? This program is the helped computer: its main thread runs the
// quick-support user interface (ui::Run: the real main window, App and Windows
// platform table) with a 10 ms thread timer (SetTimer with no window: the same
// message loop dispatches its WM_TIMER, which Windows hands out only when no
// posted message waits, so a busy or flooded loop shows as a long gap).
//
// A second thread plays the technician as a user would: it reads the ID and the
// password with the window's copy button, connects with an App of its own,
// allows itself with the mouse in the consent dialog, views at --fps with
// session::Viewer and uploads --file-mib files one after another during the whole
// measurement (--file-mib 0: none), each followed by the program's progress
// toast. moving_window_win keeps a part of the screen changing so that frames flow.
//
// Prints the longest, 99th-percentile and median gap between ticks during the
// --seconds of the measurement, the frames the viewer received, and what was
// uploaded. Target: longest gap at most 50 ms. --synthetic 1 serves the
// synthetic screen (moving, 1920×1080) instead of the Windows capturer, which
// under Wine reads the X server from this same process.
//
// How to run (Linux build's quillmoor-server and the Windows bench build first):
//   Xvfb :133 -screen 0 1280x1024x24 -nolisten tcp &
//   DISPLAY=:133 WINEPREFIX=/tmp/qm-ub-wine bench/ui_bench_win.sh ui_thread_bench_win
//       [--seconds 60] [--fps 60] [--file-mib 64] [--synthetic 1]

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "base/utf8_path.h"
#include "base/win/wide.h"
#include "bench/load_average.h"
#include "bench/quick_window_win.h"
#include "platform/platform.h"
#include "platform/synthetic/synthetic.h"
#include "platform/win/host.h"
#include "session/file_client.h"
#include "session/viewer.h"
#include "ui/main/main_window_win.h"
#include "ui/main/run.h"
#include "ui/prompts/consent.h"
#include "win/testing/child_process.h"

namespace {

using namespace quillmoor;
using namespace std::chrono_literals;
using bench::NowMs;
namespace fs = std::filesystem;
namespace wt = win::testing;
using wt::ClipboardText;

constexpr UINT kTickMs = 10;
constexpr auto kStepLimit = 60s;  // each step of the set-up

// What the threads did, each recorded on its own thread and read once its loop
// has ended: the ticks of the UI thread's timer and of the idle thread's, and
// every message the UI thread took while the measurement ran: posted ones as its
// loop's GetMessage returned them, and those other threads sent (SendMessage),
// which GetMessage hands to their window procedures without returning.
std::vector<double> ui_ticks, idle_ticks;
struct Retrieved {
  double at;
  UINT message;
  bool sent;  // sent by another thread
};
std::vector<Retrieved> retrieved;
std::atomic<bool> measuring{false};

void Record(std::vector<double>& v) {
  if (v.size() < v.capacity()) v.push_back(NowMs());
}
void CALLBACK UiTick(HWND, UINT, UINT_PTR, DWORD) { Record(ui_ticks); }
void CALLBACK IdleTick(HWND, UINT, UINT_PTR, DWORD) { Record(idle_ticks); }

void Record(UINT message, bool sent) {
  if (measuring.load(std::memory_order_relaxed) && retrieved.size() < retrieved.capacity()) {
    retrieved.push_back({NowMs(), message, sent});
  }
}

LRESULT CALLBACK OnGetMessage(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION && wp == PM_REMOVE) Record(reinterpret_cast<const MSG*>(lp)->message, false);
  return CallNextHookEx(nullptr, code, wp, lp);
}

// wParam is zero for a message another thread sent.
LRESULT CALLBACK OnSentMessage(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION && wp == 0) Record(reinterpret_cast<const CWPSTRUCT*>(lp)->message, true);
  return CallNextHookEx(nullptr, code, wp, lp);
}

// A second thread of this process that runs nothing but its own 10 ms timer:
// its gaps are what the machine's load alone does to a thread's ticks.
class IdleLoop {
 public:
  IdleLoop() {
    thread_ = std::thread([this] {
      MSG m;
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the thread's queue
      SetTimer(nullptr, 0, kTickMs, IdleTick);
      id_ = GetCurrentThreadId();
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    });
  }
  ~IdleLoop() {
    for (int i = 0; i < 500 && !(id_ && PostThreadMessageW(id_, WM_QUIT, 0, 0)); ++i) Sleep(10);
    thread_.join();
  }

 private:
  std::atomic<DWORD> id_{0};
  std::thread thread_;
};

double ThreadCpuMs(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
  const auto ms = [](FILETIME f) {
    return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e4;
  };
  return ms(kernel) + ms(user);
}

struct Options {
  long seconds, fps, file_mib;
};

// What the technician saw; the measurement runs from `start` to `end`.
struct Outcome {
  std::string error;  // empty when the measurement ran
  double start = 0, end = 0;
  double ui_cpu_ms = 0;  // the UI thread's CPU time meanwhile
  std::string path;      // the session's path label
  long frames = 0;
  long uploads = 0;
  int64_t uploaded = 0;  // bytes, finished uploads and the one running at the end
};

// The ID and the password, copied with the window's copy button.
std::optional<std::pair<std::string, std::string>> CopyCredentials(HWND w) {
  const DWORD before = GetClipboardSequenceNumber();
  if (!wt::ClickWithMouse(wt::ControlById(w, ui::kIdCopyID))) return std::nullopt;
  if (!wt::PumpUntil([&] { return GetClipboardSequenceNumber() != before; }, 10s)) return std::nullopt;
  wt::Pump(200ms);
  std::smatch m;
  const std::string copied = ClipboardText();
  if (!std::regex_search(copied, m, std::regex("ID: ([0-9 ]+)\r?\nSenha: (\\S+)"))) return std::nullopt;
  return std::pair{m[1].str(), m[2].str()};
}

// A file of `mib` MiB that does not compress.
fs::path MakeFile(const fs::path& dir, long mib) {
  const fs::path path = dir / "bench-upload.bin";
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  uint32_t x = 2463534242u;
  for (long i = 0; i < mib; ++i) {
    for (char& c : block) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return path;
}

class Technician {
 public:
  Technician(const Options& o, fs::path dir) : o_(o), dir_(std::move(dir)) {
    fs::create_directories(dir_ / "recebidos");
  }
  ~Technician() {
    stop_->Cancel();
    if (uploader_.joinable()) uploader_.join();
    if (viewer_) viewer_->Close();
    wt::PumpUntil([this] { return ended_.load(); }, 10s);
    viewer_.reset();
    ctx_->Cancel();
    app_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  Outcome Run(HWND w, HANDLE ui_thread) {
    Outcome out;
    if (!wt::PumpUntil([&] { return bench::ClientPixel(w, bench::kStatusDot.x, bench::kStatusDot.y) == win::kSuccess; },
                       kStepLimit)) {
      return Failed("the program never registered");
    }
    auto creds = CopyCredentials(w);
    if (!creds) return Failed("the copy button gave no ID and password");
    if (auto why = Connect(creds->first, creds->second); !why.empty()) return Failed(why);
    viewer_->SetFPS(static_cast<int>(o_.fps));
    auto mover = wt::Child::Start("\"" + wt::BesideThisProgram("moving_window_win.exe") + "\"");
    if (!mover) return Failed("moving_window_win.exe did not start");
    if (!wt::PumpUntil([this] { return frames_.load() > 0; }, kStepLimit)) return Failed("no frame arrived");
    if (o_.file_mib > 0 && !StartUploads()) return Failed("the upload did not start: " + UploadError());
    measuring = true;
    out.start = NowMs();
    const double cpu0 = ThreadCpuMs(ui_thread);
    const long frames0 = frames_.load();
    wt::PumpUntil([&] { return ended_.load() || NowMs() - out.start >= o_.seconds * 1000.0; },
                  std::chrono::seconds(o_.seconds + 5));
    out.end = NowMs();
    out.ui_cpu_ms = ThreadCpuMs(ui_thread) - cpu0;
    measuring = false;
    out.frames = frames_.load() - frames0;
    out.uploads = uploads_.load();
    out.uploaded = uploaded_.load();
    out.path = path_;
    if (ended_.load()) return Failed("the session ended during the measurement");
    stop_->Cancel();
    if (uploader_.joinable()) uploader_.join();
    if (!UploadError().empty()) return Failed("an upload failed: " + UploadError());
    return out;
  }

 private:
  static Outcome Failed(std::string why) { return Outcome{.error = std::move(why)}; }

  // Registers the technician's own App, dials, and allows in the consent dialog.
  std::string Connect(const std::string& id, const std::string& password) {
    app::Events e;
    e.OnStatus = [this](client::Status s, const std::string&) { online_ = s == client::Status::kOnline; };
    app::AppTuning tuning;
    tuning.dir = base::Utf8OfPath(dir_ / "tecnico");
    tuning.exe = base::Utf8OfPath(dir_ / "tecnico" / "quillmoor.exe");
    auto a = app::App::New(std::move(e), {}, std::move(tuning));
    if (!a) return "technician: " + a.error().Text();
    app_ = std::move(*a);
    app_->Start(ctx_);
    if (!wt::PumpUntil([this] { return online_.load(); }, kStepLimit)) return "the technician never registered";
    std::optional<base::Result<client::Session>> dialled;
    std::jthread dial([&] { dialled.emplace(app_->Connect(base::Context::New(), id, password)); });
    HWND ask = wt::WaitForWindow("QuillmoorAsk", "", kStepLimit);
    if (!ask || !wt::ClickWithMouse(wt::ControlById(ask, ui::kAllowId))) return "no consent dialog to allow";
    dial.join();
    if (!*dialled) return "connect: " + dialled->error().Text();
    path_ = (*dialled)->Path;
    session::ViewerCallbacks cb;
    cb.OnFrame = [this](const std::vector<codec::Rect>&, bool) { ++frames_; };
    cb.OnClose = [this](const std::string&) { ended_ = true; };
    auto v = session::NewViewer(std::move((*dialled)->Conn), std::move(cb));
    if (!v) return "viewer: " + v.error().Text();
    viewer_ = std::move(*v);
    return {};
  }

  // Uploads the file again and again into the host's folder until stopped; true
  // once the first bytes went.
  bool StartUploads() {
    const fs::path local = MakeFile(dir_, o_.file_mib);
    const std::string into = base::Utf8OfPath(dir_ / "recebidos");
    uploader_ = std::jthread([this, local, into] {
      session::FileClient files([this] { return viewer_->OpenRawStream(); },
                                [this](const std::vector<std::string>& paths) {
                                  viewer_->SetRemoteFiles(paths);
                                  return base::Status{};
                                });
      int64_t before = 0;  // bytes of the finished uploads
      while (!stop_->Done()) {
        auto stored = files.UploadCtx(stop_, local, into, [&](int64_t done, int64_t) {
          uploaded_ = before + done;
        });
        if (!stored) {
          if (!stop_->Done()) {
            std::lock_guard lock(error_mu_);
            upload_error_ = stored.error().Text();
          }
          return;
        }
        before = uploaded_.load();
        ++uploads_;
        std::error_code ec;
        fs::remove(base::PathFromUtf8(*stored), ec);
      }
    });
    return wt::PumpUntil([this] { return uploaded_.load() > 0 || !UploadError().empty(); }, kStepLimit) &&
           UploadError().empty();
  }

  const Options o_;
  const fs::path dir_;
  base::ContextPtr ctx_ = base::Context::New();
  base::ContextPtr stop_ = base::Context::New();
  std::unique_ptr<app::App> app_;
  std::unique_ptr<session::Viewer> viewer_;
  std::string path_;
  std::atomic<long> frames_{0}, uploads_{0};
  std::atomic<int64_t> uploaded_{0};
  std::atomic<bool> ended_{false};
  std::atomic<bool> online_{false};  // the technician's App is registered
  std::string UploadError() {
    std::lock_guard lock(error_mu_);
    return upload_error_;
  }
  std::mutex error_mu_;
  std::string upload_error_;  // the uploader's failure
  std::jthread uploader_;
};

// Ends the program's loop: the close-if-idle request, repeated while the host
// session winds down. A loop that will not end stops the process.
void CloseMainWindow(HWND w) {
  if (!w) return;
  if (wt::PumpUntil(
          [&] {
            PostMessageW(w, ui::kCloseIfIdle, 0, 0);
            wt::Pump(200ms);
            return !IsWindow(w);
          },
          30s)) {
    return;
  }
  std::fprintf(stderr, "ui_thread_bench_win: the main window would not close\n");
  ExitProcess(3);
}

struct Gap {
  double from, length;
};

// The gaps between the ticks of `ticks` that fall inside the measurement.
std::vector<Gap> Gaps(const std::vector<double>& ticks, const Outcome& out) {
  std::vector<Gap> gaps;
  double last = -1;
  for (double t : ticks) {
    if (t < out.start || t > out.end) continue;
    if (last >= 0) gaps.push_back({last, t - last});
    last = t;
  }
  return gaps;
}

std::vector<double> Lengths(const std::vector<Gap>& gaps) {
  std::vector<double> v;
  for (const Gap& g : gaps) v.push_back(g.length);
  return v;
}

std::string MessageName(UINT m) {
  switch (m) {
    case win::kInvokeMessage: return "Invoke";
    case WM_PAINT: return "WM_PAINT";
    case WM_TIMER: return "WM_TIMER";
    case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
    default: {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%04X", m);
      return hex;
    }
  }
}

std::string MessageName(const Retrieved& r) {
  return r.sent ? "sent " + MessageName(r.message) : MessageName(r.message);
}

// "N messages: Invoke 40, WM_PAINT 3, ..." for the messages taken in [from, to).
std::string MessageCounts(double from, double to) {
  std::map<std::string, int> counts;
  int n = 0;
  for (const Retrieved& r : retrieved) {
    if (r.at >= from && r.at < to) ++counts[MessageName(r)], ++n;
  }
  std::string text = std::to_string(n) + (n == 1 ? " message" : " messages");
  const char* sep = ": ";
  for (const auto& [name, count] : counts) {
    text += sep + name + " " + std::to_string(count);
    sep = ", ";
  }
  return text;
}

// Within a gap, the longest stretch between two messages taken by the loop, and
// the message taken at its start: the one that kept the thread that long (or
// during which the thread waited for a processor).
std::string SlowestStretch(const Gap& g) {
  const double end = g.from + g.length;
  double at = g.from, longest = 0;
  std::string current = "the tick", slowest = current;
  for (const Retrieved& r : retrieved) {
    if (r.at <= g.from || r.at >= end) continue;
    if (r.at - at > longest) longest = r.at - at, slowest = current;
    at = r.at;
    current = MessageName(r);
  }
  if (end - at > longest) longest = end - at, slowest = current;
  char line[96];
  std::snprintf(line, sizeof line, "longest stretch %.1f ms, from %s", longest, slowest.c_str());
  return line;
}

// The longest of `gaps` that overlaps `g`: a stall both threads met.
double LongestOverlapping(const std::vector<Gap>& gaps, const Gap& g) {
  double longest = 0;
  for (const Gap& other : gaps) {
    if (other.from < g.from + g.length && g.from < other.from + other.length) {
      longest = std::max(longest, other.length);
    }
  }
  return longest;
}

void Report(const Outcome& out, const Options& o) {
  const std::vector<Gap> ui = Gaps(ui_ticks, out), idle = Gaps(idle_ticks, out);
  const std::vector<double> ui_len = Lengths(ui), idle_len = Lengths(idle);
  const double secs = (out.end - out.start) / 1000;
  const std::string load = bench::LoadAverage();
  std::printf("UI timer (%u ms), gap between ticks: max %6.1f ms  p99 %6.1f ms  median %5.1f ms  "
              "(%zu ticks in %.1f s; target: max at most 50 ms)  load %s\n",
              kTickMs, bench::Percentile(ui_len, 1.0), bench::Percentile(ui_len, 0.99),
              bench::Percentile(ui_len, 0.5), ui_len.size() + 1, secs, load.c_str());
  std::printf("frames received: %ld in %.1f s (%.1f/s, asked for %ld/s; path %s)  load %s\n", out.frames,
              secs, out.frames / secs, o.fps, out.path.c_str(), load.c_str());
  std::printf("uploaded meanwhile: %.1f MiB (%ld files of %ld MiB, %.1f MiB/s)  load %s\n",
              static_cast<double>(out.uploaded) / (1 << 20), out.uploads, o.file_mib,
              static_cast<double>(out.uploaded) / (1 << 20) / secs, load.c_str());
  // Where the time goes.
  std::printf("  idle thread's timer, same process: max %6.1f ms  p99 %6.1f ms (what the machine and Wine do to any thread)\n",
              bench::Percentile(idle_len, 1.0), bench::Percentile(idle_len, 0.99));
  std::printf("  UI thread: CPU %.1f%% of the time; %s%s\n", 100 * out.ui_cpu_ms / (out.end - out.start),
              MessageCounts(out.start, out.end).c_str(),
              retrieved.size() == retrieved.capacity() ? " (record full)" : "");
  std::vector<Gap> longest = ui;
  std::sort(longest.begin(), longest.end(), [](const Gap& a, const Gap& b) { return a.length > b.length; });
  longest.resize(std::min<size_t>(longest.size(), 3));
  for (const Gap& g : longest) {
    std::printf("  gap of %6.1f ms at %+.1f s: %s; %s; the idle thread's gap meanwhile %.1f ms\n",
                g.length, (g.from - out.start) / 1000, MessageCounts(g.from, g.from + g.length).c_str(),
                SlowestStretch(g).c_str(), LongestOverlapping(idle, g));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!wt::HaveDisplay()) {
    std::fprintf(stderr, "ui_thread_bench_win: no X display (DISPLAY)\n");
    return 2;
  }
  if (!bench::HaveServerSettings("ui_thread_bench_win")) return 2;
  const Options o{bench::FlagNumber(argc, argv, "--seconds", 60), bench::FlagNumber(argc, argv, "--fps", 60),
                  bench::FlagNumber(argc, argv, "--file-mib", 64)};
  bench::FreshProfile profile("ub-ui");
  const std::string title = bench::FreshProfile::QuickTitle();
  const fs::path work = fs::temp_directory_path() / wt::UniqueName("ub-ui-tech");

  const size_t most_ticks = static_cast<size_t>(o.seconds + 600) * 1000 / kTickMs;
  ui_ticks.reserve(most_ticks);
  idle_ticks.reserve(most_ticks);
  retrieved.reserve(4'000'000);
  HANDLE ui_thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, GetCurrentThreadId());
  IdleLoop idle;
  Outcome out;
  std::thread technician([&] {
    HWND w = wt::WaitForWindow("QuillmoorMain", title, kStepLimit);
    if (!w) {
      out.error = "no main window titled " + title;
      return;
    }
    {
      Technician t(o, work);
      out = t.Run(w, ui_thread);
    }
    CloseMainWindow(w);
  });
  SetTimer(nullptr, 0, kTickMs, UiTick);
  HHOOK taken = SetWindowsHookExW(WH_GETMESSAGE, OnGetMessage, nullptr, GetCurrentThreadId());
  HHOOK sent = SetWindowsHookExW(WH_CALLWNDPROC, OnSentMessage, nullptr, GetCurrentThreadId());
  if (bench::FlagNumber(argc, argv, "--synthetic", 0) != 0) {
    // Only the screen is synthetic: input and the clipboard (which the copy
    // button fills) stay the Windows ones.
    ui::SetPlatformTable([] {
      platform::Host table = platform::win::NewWindowsHost();
      const platform::Host synthetic = platform::synthetic::NewSyntheticHost();
      table.NewCapturer = synthetic.NewCapturer;
      table.Screens = synthetic.Screens;
      return table;
    });
  }
  const int rc = ui::Run(false, false, false, true);
  UnhookWindowsHookEx(sent);
  UnhookWindowsHookEx(taken);
  technician.join();
  if (rc != 0 || !out.error.empty()) {
    std::fprintf(stderr, "ui_thread_bench_win: %s (the program's exit code %d)\n",
                 out.error.empty() ? "the program failed" : out.error.c_str(), rc);
    return 1;
  }
  Report(out, o);
  return 0;
}
