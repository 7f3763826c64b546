#pragma once
// Shared by the benchmarks that drive the quick-support window under Wine: the
// clock, percentiles, a fresh profile per run, and reading the window as a user
// sees it (its painted pixels).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/config_dir.h"
#include "base/utf8_path.h"
#include "config/env.h"
#include "config/settings.h"
#include "ui/main/main_view.h"
#include "win/testing/ui_test.h"
#include "win/theme_colors.h"
#include "win/window.h"

namespace quillmoor::bench {

namespace wt = win::testing;

inline double NowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The value below which a share `p` (0 to 1) of `v` lies (nearest rank); 0 when empty.
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

// The number after `name` on the command line ("--rounds 10"), or `fallback`.
inline long FlagNumber(int argc, char** argv, std::string_view name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return std::strtol(argv[i + 1], nullptr, 10);
  }
  return fallback;
}

// False, with a message, when the server settings the driver script exports are missing.
inline bool HaveServerSettings(const char* bench) {
  if (!config::GetEnv(config::kServerEnv).empty() && !config::GetEnv(config::kServerKeyEnv).empty()) {
    return true;
  }
  std::fprintf(stderr, "%s: %s and %s are not set; run it through bench/ui_bench_win.sh\n", bench,
               config::kServerEnv, config::kServerKeyEnv);
  return false;
}

// A profile of its own (so the program makes a new device key and registers
// anew), set in this process's environment for the programs it starts. Removes
// the profile's configuration folder when it goes.
class FreshProfile {
 public:
  explicit FreshProfile(std::string_view prefix) {
    config::SetEnv(config::kProfileEnv, wt::UniqueName(prefix));
    dir_ = base::PathFromUtf8(app::ConfigDir());
    Remove();
  }
  ~FreshProfile() { Remove(); }
  FreshProfile(const FreshProfile&) = delete;
  FreshProfile& operator=(const FreshProfile&) = delete;

  // The quick-support window's title under this profile.
  static std::string QuickTitle() { return ui::WindowTitle(true, config::Profile()); }

 private:
  void Remove() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

// The visible main window titled `title`, or null.
inline HWND FindQuickWindow(const std::string& title) {
  HWND w = FindWindowW(L"QuillmoorMain", win::Str(title).c_str());
  return w && IsWindowVisible(w) ? w : nullptr;
}

// The client area's top-left corner inside the window's captured picture.
inline POINT ClientOrigin(HWND w) {
  RECT wr;
  GetWindowRect(w, &wr);
  POINT p{0, 0};
  ClientToScreen(w, &p);
  return {p.x - wr.left, p.y - wr.top};
}

inline COLORREF ClientPixel(HWND w, int x, int y) {
  const POINT o = ClientOrigin(w);
  return wt::Capture(w).At(o.x + x, o.y + y);
}

// The quick window's status dot (client coordinates) turns this colour once registered.
inline constexpr POINT kStatusDot{28, 480};

}  // namespace quillmoor::bench
