#pragma once
// The Windows screen capturer: desktop duplication when it opens, GDI otherwise,
// retrying the duplication every few seconds while on GDI (every few minutes when
// the last attempt said the system does not support it), and ending itself when
// the input desktop changes (the caller then opens a new one on the new desktop).

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "platform/platform.h"
#include "platform/win_dup_retry.h"
#include "platform/win/duplication.h"
#include "platform/win/gdi_surface.h"

namespace quillmoor::platform::win {

struct CapturerOptions {
  std::chrono::milliseconds gdi_interval{33};      // least time between GDI grabs
  DuplicationRetryIntervals dxgi_retry;             // duplication retry while on GDI
  std::chrono::milliseconds desk_check{500};       // input-desktop comparison
};

// Opens a capturer of the primary screen (the first when none is flagged).
// "nenhum monitor encontrado" when there is no monitor; otherwise the error of
// opening.
base::Result<std::unique_ptr<Capturer>> NewCapturer(const CapturerOptions& opts = {});

// The Capturer of the platform table. Used by one thread at a time, which should
// stay the same for the capturer's life: opening attaches it to the input desktop.
class WinCapturer final : public Capturer {
 public:
  WinCapturer(std::vector<Screen> screens, int cur, const CapturerOptions& opts);
  ~WinCapturer() override;

  // Attaches to the input desktop and opens duplication or GDI for the current screen.
  base::Status Open();

  base::Result<codec::Frame> Capture(std::chrono::milliseconds wait) override;
  void Close() override;
  Screen Current() override;
  CursorState Cursor() override;
  std::vector<Screen> Screens() override;  // the list it was opened with
  base::Status Select(int index) override;

  // Mode and history, for tests and diagnostics: attempts to open the duplication
  // (at opening, on retries and reopenings).
  bool UsingGDI() const { return use_gdi_; }
  int DuplicationAttempts() const { return dxgi_attempts_; }

 private:
  // Opens dup_; on failure sets the wait before the next retry from the failure.
  bool OpenDuplication();
  base::Status OpenGDI();
  void CloseAll();
  void SizePixels(int w, int h);
  base::Result<codec::Frame> CaptureDuplication(std::chrono::milliseconds wait);
  base::Result<codec::Frame> CaptureGDI(std::chrono::milliseconds wait);
  base::Result<codec::Frame> CaptureGDIOnce();
  codec::Frame CurrentFrame(std::optional<std::vector<codec::Rect>> dirty);

  CapturerOptions opts_;
  std::vector<Screen> screens_;
  int cur_ = 0;
  std::unique_ptr<Duplication> dup_;
  std::unique_ptr<GdiSurface> gdi_;
  bool use_gdi_ = false;
  base::TimePoint last_dxgi_try_{};
  std::string desk_name_;
  base::TimePoint last_desk_check_{};
  std::vector<uint8_t> pix_;
  int frame_w_ = 0;
  int frame_h_ = 0;
  bool need_full_ = true;
  base::TimePoint last_gdi_{};
  base::Duration dxgi_wait_{};  // from last_dxgi_try_ to the next attempt
  int dxgi_attempts_ = 0;
};

}  // namespace quillmoor::platform::win
