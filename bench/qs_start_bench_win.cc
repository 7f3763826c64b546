// qs_start_bench_win: how long quillmoor-qs.exe takes from its process start until
// its registered ID is painted in its window, against a bare Win32 window
// program's start-to-first-paint (bare_window_win.exe), both started the same way
// in the same run, pair by pair (the order swapped every round). Each round of
// the program uses a fresh profile, so it makes a new device key and registers
// anew with the real server on loopback.
//
// The ID is read as a user sees it: from the window's pixels. The ID line of the
// ID box shows "— — —" until the program has its ID; the round ends at the first
// look where the box is painted and the line holds ink (the main text colour)
// on at least kInkRows rows, which digits do and the dashes cannot. Before the
// rounds a check runs the program against a closed port (it never registers) and
// fails the bench if the dashes ever pass for an ID. Pictures of both states go
// to build/test-logs/ui (bench_qs_placeholder.png, bench_qs_id_shown.png).
//
// How to run (Linux build's quillmoor-server and the Windows bench build first):
//   Xvfb :133 -screen 0 1280x1024x24 -nolisten tcp &
//   DISPLAY=:133 WINEPREFIX=/tmp/qm-ub-wine bench/ui_bench_win.sh qs_start_bench_win [--rounds N]
// Target: the program's median at most 500 ms above the bare window's.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/load_average.h"
#include "bench/quick_window_win.h"
#include "ui/main/main_window_win.h"
#include "win/testing/child_process.h"

namespace {

using namespace quillmoor;
using namespace std::chrono_literals;
using bench::NowMs;
namespace wt = win::testing;

constexpr double kRoundLimitMs = 60'000;
constexpr auto kExitLimit = 30s;

// The quick layout's ID box runs from (24, 150) to (436, 340); its ID text from
// left + 20 to right − 56 and from top + 32 to top + 72. The rows start below the
// "Sua ID" label (which ends at top + 34).
constexpr RECT kIdLine{44, 185, 380, 222};
// Points of the box beside that line that no text covers.
constexpr POINT kBoxPoints[] = {{34, 186}, {34, 220}, {384, 186}, {384, 220}};
// The part of the client area each look captures: the line and those points.
constexpr RECT kWatched{34, 185, 385, 222};
// The ID's digits cover some 20 rows (under Wine's fonts); the placeholder's dashes 3.
constexpr int kInkRows = 10;

enum class Seen { kNotPainted, kPlaceholder, kId };

bool NearText(COLORREF c) {
  const auto close = [](int a, int b) { return a - b < 24 && b - a < 24; };
  return close(GetRValue(c), win::Red(win::kText)) && close(GetGValue(c), win::Green(win::kText)) &&
         close(GetBValue(c), win::Blue(win::kText));
}

Seen Look(HWND w) {
  const POINT o = bench::ClientOrigin(w);
  const wt::Picture pic = wt::Capture(
      w, RECT{o.x + kWatched.left, o.y + kWatched.top, o.x + kWatched.right, o.y + kWatched.bottom});
  const auto at = [&](int x, int y) { return pic.At(x - kWatched.left, y - kWatched.top); };
  for (const POINT p : kBoxPoints) {
    if (at(p.x, p.y) != win::kIdBox) return Seen::kNotPainted;
  }
  int rows = 0;
  for (int y = kIdLine.top; y < kIdLine.bottom; ++y) {
    for (int x = kIdLine.left; x < kIdLine.right; ++x) {
      if (NearText(at(x, y))) {
        ++rows;
        break;
      }
    }
  }
  return rows >= kInkRows ? Seen::kId : Seen::kPlaceholder;
}

// Asks the program to end and waits for it; the Child ends it otherwise.
void Close(HWND w, wt::Child& child) {
  if (w) PostMessageW(w, ui::kCloseIfIdle, 0, 0);
  if (child.Wait(kExitLimit) != std::optional<DWORD>(0)) {
    std::fprintf(stderr, "qs_start_bench_win: the program did not end cleanly\n");
  }
}

// Milliseconds from the program's start; -1 for what was not seen.
struct QsRound {
  double window = -1;  // its main window visible
  double box = -1;     // the ID box painted (placeholder or ID)
  double id = -1;      // the ID painted
};

// Starts the program under a fresh profile and watches its window until `stop`
// answers true for the round so far or the round's limit passes. `on_look` is
// told what each look at the painted window saw.
template <typename Stop, typename OnLook>
std::optional<QsRound> WatchQs(const std::string& exe, Stop stop, OnLook on_look) {
  bench::FreshProfile profile("ub-start");
  const std::string title = bench::FreshProfile::QuickTitle();
  const double t0 = NowMs();
  auto child = wt::Child::Start("\"" + exe + "\"");
  if (!child) return std::nullopt;
  QsRound r;
  HWND w = nullptr;
  while (NowMs() - t0 < kRoundLimitMs) {
    if (!w) w = bench::FindQuickWindow(title);
    if (w) {
      if (r.window < 0) r.window = NowMs() - t0;
      const Seen seen = Look(w);
      const double now = NowMs() - t0;  // the pixels were there by now
      if (seen != Seen::kNotPainted && r.box < 0) r.box = now;
      if (seen == Seen::kId && r.id < 0) r.id = now;
      if (seen != Seen::kNotPainted) on_look(w, seen);
      if (stop(r, now)) break;
    }
    Sleep(1);
  }
  Close(w, *child);
  return r;
}

// Against a closed port the program never registers: the placeholder must never
// pass for an ID. Watches 3 s of looks after the box is first painted.
bool CheckDetector(const std::string& exe) {
  const std::string server = config::GetEnv(config::kServerEnv);
  config::SetEnv(config::kServerEnv, "127.0.0.1:1");
  int looks = 0;
  wt::Picture last;
  auto r = WatchQs(
      exe, [](const QsRound& seen, double now) {
        return seen.id >= 0 || (seen.box >= 0 && now > seen.box + 3000);
      },
      [&](HWND w, Seen seen) {
        ++looks;
        if (seen == Seen::kId || looks % 50 == 1) last = wt::Capture(w);
      });
  config::SetEnv(config::kServerEnv, server);
  if (!r || r->box < 0) {
    std::fprintf(stderr, "qs_start_bench_win: check: the ID box was never painted\n");
    return false;
  }
  if (r->id >= 0) {
    std::fprintf(stderr, "qs_start_bench_win: check: the placeholder passed for an ID\n");
    (void)wt::SavePicture(last, QM_UI_PICTURES, "bench_qs_false_id");
    return false;
  }
  (void)wt::SavePicture(last, QM_UI_PICTURES, "bench_qs_placeholder");
  std::printf("detector check: %d looks at the unregistered window, none took it for an ID\n",
              looks);
  return true;
}

// Milliseconds from the bare program's start; -1 for what was not seen.
struct BareRound {
  double painted = -1;  // it set its event after its first WM_PAINT
  double seen = -1;     // its colour read from its window
};

constexpr COLORREF kBareFill = RGB(0x47, 0x50, 0xB5);

std::optional<BareRound> RunBare(const std::string& exe) {
  const std::string name = wt::UniqueName("QuillmoorBenchPaint");
  HANDLE painted = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  if (!painted) return std::nullopt;
  const double t0 = NowMs();
  auto child = wt::Child::Start("\"" + exe + "\" " + name);
  BareRound r;
  HWND w = nullptr;
  while (child && (r.painted < 0 || r.seen < 0) && NowMs() - t0 < kRoundLimitMs) {
    if (r.painted < 0 && WaitForSingleObject(painted, 1) == WAIT_OBJECT_0) r.painted = NowMs() - t0;
    if (!w) w = FindWindowW(L"QuillmoorBareWindow", nullptr);
    if (w && r.seen < 0) {
      RECT c;
      GetClientRect(w, &c);
      if (bench::ClientPixel(w, c.right / 2, c.bottom / 2) == kBareFill) r.seen = NowMs() - t0;
    }
  }
  CloseHandle(painted);
  if (!child) return std::nullopt;
  if (w) PostMessageW(w, WM_CLOSE, 0, 0);
  child->Wait(kExitLimit);
  if (r.painted < 0 || r.seen < 0) return std::nullopt;
  return r;
}

std::optional<QsRound> RunQs(const std::string& exe, bool keep_picture) {
  auto r = WatchQs(
      exe, [](const QsRound& seen, double) { return seen.id >= 0; },
      [&](HWND w, Seen seen) {
        if (keep_picture && seen == Seen::kId) {
          (void)wt::SavePicture(wt::Capture(w), QM_UI_PICTURES, "bench_qs_id_shown");
        }
      });
  if (!r || r->id < 0) return std::nullopt;
  return r;
}

struct Series {
  std::vector<double> bare_painted, bare_seen, qs_window, qs_box, qs_id;
};

bool Round(Series& s, const std::string& qs, const std::string& bare, bool qs_first, bool keep) {
  std::optional<QsRound> q;
  std::optional<BareRound> b;
  if (qs_first) q = RunQs(qs, keep);
  b = RunBare(bare);
  if (!qs_first) q = RunQs(qs, keep);
  if (!q || !b) {
    std::fprintf(stderr, "qs_start_bench_win: a round failed (%s)\n",
                 !q ? "the program never showed its ID" : "the bare window never painted");
    return false;
  }
  s.bare_painted.push_back(b->painted);
  s.bare_seen.push_back(b->seen);
  s.qs_window.push_back(q->window);
  s.qs_box.push_back(q->box);
  s.qs_id.push_back(q->id);
  return true;
}

double Median(const std::vector<double>& v) { return bench::Percentile(v, 0.5); }

// The median time between two looks at the program's window: the watch's
// resolution.
double PollPeriodMs(const std::string& exe) {
  std::vector<double> periods;
  double last = -1;
  WatchQs(
      exe, [&](const QsRound&, double) { return periods.size() >= 200; },
      [&](HWND, Seen) {
        const double now = NowMs();
        if (last >= 0) periods.push_back(now - last);
        last = now;
      });
  return Median(periods);
}

}  // namespace

int main(int argc, char** argv) {
  if (!wt::HaveDisplay()) {
    std::fprintf(stderr, "qs_start_bench_win: no X display (DISPLAY)\n");
    return 2;
  }
  if (!bench::HaveServerSettings("qs_start_bench_win")) return 2;
  const long rounds = bench::FlagNumber(argc, argv, "--rounds", 10);
  const std::string qs = QM_QS_EXE;
  const std::string bare = wt::BesideThisProgram("bare_window_win.exe");

  if (!CheckDetector(qs)) return 1;
  Series warm;  // the first start of each program loads and caches more than the rest
  if (!Round(warm, qs, bare, false, false)) return 1;

  Series s;
  for (long i = 0; i < rounds; ++i) {
    if (!Round(s, qs, bare, i % 2 == 1, i == 0)) return 1;
  }
  const double bare_ms = Median(s.bare_painted), qs_ms = Median(s.qs_id);
  const std::string load = bench::LoadAverage();
  std::printf("bare window, start to first paint: median %7.1f ms (p90 %7.1f; its pixels read at %7.1f)  %ld rounds  load %s\n",
              bare_ms, bench::Percentile(s.bare_painted, 0.9), Median(s.bare_seen), rounds,
              load.c_str());
  std::printf("quillmoor-qs, start to ID shown:   median %7.1f ms (p90 %7.1f; window at %7.1f, ID box painted at %7.1f)  %ld rounds  load %s\n",
              qs_ms, bench::Percentile(s.qs_id, 0.9), Median(s.qs_window), Median(s.qs_box),
              rounds, load.c_str());
  std::printf("difference of the medians:         %7.1f ms (target: at most 500 ms)  load %s\n",
              qs_ms - bare_ms, bench::LoadAverage().c_str());
  std::printf("the watch reads the program's window every %.2f ms (median)\n", PollPeriodMs(qs));
  return 0;
}
