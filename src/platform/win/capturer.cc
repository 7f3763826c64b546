/*
 * Captures a Windows screen, preferring the desktop duplication and falling back to GDI grabs.
 * WinCapturer holds one pixel buffer sized for the open source. Open attaches to the input desktop
 * and tries the duplication. Capture checks for a desktop switch and reads from whichever source
 * is active; while on GDI it retries the duplication after a delay chosen from the last failure.
 * need_full_ marks that the next picture must be whole after opening, reopening or switching
 * source.
 */
#include "platform/win/capturer.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/win/cursor_map.h"
#include "platform/win/desktop.h"
#include "platform/win/screens.h"

namespace quillmoor::platform::win {

base::Result<std::unique_ptr<Capturer>> NewCapturer(const CapturerOptions& opts) {
  std::vector<Screen> screens = ListScreens();
  if (screens.empty()) return base::Fail("nenhum monitor encontrado");
  int cur = 0;
  for (const Screen& s : screens) {
    if (s.Primary) cur = s.Index;
  }
  auto c = std::make_unique<WinCapturer>(std::move(screens), cur, opts);
  if (auto st = c->Open(); !st) return base::Fail(st.error());
  return std::unique_ptr<Capturer>(std::move(c));
}

WinCapturer::WinCapturer(std::vector<Screen> screens, int cur, const CapturerOptions& opts)
    : opts_(opts), screens_(std::move(screens)), cur_(cur) {}

WinCapturer::~WinCapturer() { CloseAll(); }

base::Status WinCapturer::Open() {
  // Binding to the current input desktop first, and remembering its name, lets Capture later tell
  // when the desktop has switched.
  attachInputDesktop();
  desk_name_ = threadDesktopName();
  last_desk_check_ = base::Now();
  need_full_ = true;
  // Once in GDI mode Open skips the duplication, so Select keeps the current mode.
  if (!use_gdi_) {
    if (OpenDuplication()) return {};
    use_gdi_ = true;
    last_dxgi_try_ = base::Now();
  }
  return OpenGDI();
}

bool WinCapturer::OpenDuplication() {
  ++dxgi_attempts_;
  HRESULT failed = S_OK;
  auto d = Duplication::Open(Current(), &failed);
  if (!d) {
    // The retry delay depends on the HRESULT that the failed open reported.
    dxgi_wait_ = DuplicationRetryDelay(static_cast<uint32_t>(failed), opts_.dxgi_retry);
    return false;
  }
  dup_ = std::move(*d);
  SizePixels(dup_->W(), dup_->H());
  return true;
}

base::Status WinCapturer::OpenGDI() {
  const Screen s = Current();
  auto g = GdiSurface::Open(s.W, s.H);
  if (!g) return base::Fail(g.error());
  gdi_ = std::move(*g);
  SizePixels(s.W, s.H);
  return {};
}

void WinCapturer::SizePixels(int w, int h) {
  const std::size_t len = std::size_t(w) * std::size_t(h) * 4;
  // The buffer is reallocated and zeroed only when its size changes.
  if (pix_.size() != len) pix_.assign(len, 0);
  frame_w_ = w;
  frame_h_ = h;
}

void WinCapturer::CloseAll() {
  dup_.reset();
  gdi_.reset();
}

void WinCapturer::Close() { CloseAll(); }

Screen WinCapturer::Current() {
  return cur_ >= 0 && cur_ < int(screens_.size()) ? screens_[cur_] : Screen{};
}

std::vector<Screen> WinCapturer::Screens() { return screens_; }

base::Status WinCapturer::Select(int index) {
  // The screen list is read again, so `index` refers to the current layout.
  screens_ = ListScreens();
  if (index < 0 || index >= int(screens_.size())) return base::Fail("monitor inválido");
  cur_ = index;
  CloseAll();
  return Open();
}

codec::Frame WinCapturer::CurrentFrame(std::optional<std::vector<codec::Rect>> dirty) {
  codec::Frame f;
  f.W = frame_w_;
  f.H = frame_h_;
  f.Stride = 4 * frame_w_;
  f.Pix = pix_;
  f.Dirty = std::move(dirty);
  return f;
}

base::Result<codec::Frame> WinCapturer::Capture(std::chrono::milliseconds wait) {
  if (base::Now() - last_desk_check_ > opts_.desk_check) {
    last_desk_check_ = base::Now();
    // A failed desktop-name query is not taken as a loss.
    const auto input = inputDesktopName();
    if (input && *input != desk_name_) return base::Fail(ErrCaptureLost);
  }
  if (!use_gdi_ && dup_) {
    auto r = CaptureDuplication(wait);
    // Only a lost duplication is handled here; pictures, timeouts and other errors go straight
    // back.
    if (r || !r.error().Is(ErrCaptureLost)) return r;
    dup_.reset();
    // Reopens once after a loss. On success the caller gets ErrNoNewFrame, and the next picture is
    // whole.
    if (!OpenDuplication()) {
      dup_.reset();
      return base::Fail(ErrCaptureLost);
    }
    need_full_ = true;
    return base::Fail(ErrNoNewFrame);
  }
  // In GDI mode, one duplication open is tried each time dxgi_wait_ has passed. On success GDI is
  // dropped, and the next capture is a whole duplication picture.
  if (use_gdi_ && base::Now() - last_dxgi_try_ > dxgi_wait_) {
    last_dxgi_try_ = base::Now();
    if (OpenDuplication()) {
      gdi_.reset();
      use_gdi_ = false;
      need_full_ = true;
      return base::Fail(ErrNoNewFrame);
    }
    dup_.reset();
  }
  return CaptureGDI(wait);
}

base::Result<codec::Frame> WinCapturer::CaptureGDI(std::chrono::milliseconds wait) {
  // The time left before the next grab is allowed. With a 33 ms interval and the last grab 10 ms
  // ago this is 23 ms: a 50 ms wait sleeps 23 ms and then grabs, while a 10 ms wait sleeps 10 ms
  // and reports no frame.
  const auto d = last_gdi_ + opts_.gdi_interval - base::Now();
  if (d > base::Duration::zero()) {
    if (wait < d) {
      std::this_thread::sleep_for(wait);
      return base::Fail(ErrNoNewFrame);
    }
    std::this_thread::sleep_for(d);
  }
  last_gdi_ = base::Now();
  const Screen s = Current();
  if (!gdi_ || !gdi_->Grab(s.X, s.Y)) return base::Fail(ErrCaptureLost);
  // The copy is bounded by both the buffer and the screen size.
  std::memcpy(pix_.data(), gdi_->Bits(),
              std::min(pix_.size(), std::size_t(s.W) * std::size_t(s.H) * 4));
  return CurrentFrame(std::nullopt);
}

base::Result<codec::Frame> WinCapturer::CaptureDuplication(std::chrono::milliseconds wait) {
  std::optional<std::vector<codec::Rect>> dirty;
  switch (dup_->Capture(wait, need_full_, pix_, dirty)) {
    case Duplication::Outcome::kTimeout:
      // Until the duplication has delivered a picture, a timeout is answered with one GDI grab, so
      // the caller still gets a first frame.
      if (need_full_) return CaptureGDIOnce();
      return base::Fail(ErrNoNewFrame);
    case Duplication::Outcome::kNoChange:
      return base::Fail(ErrNoNewFrame);
    case Duplication::Outcome::kLost:
      return base::Fail(ErrCaptureLost);
    case Duplication::Outcome::kPicture:
      break;
  }
  need_full_ = false;
  return CurrentFrame(std::move(dirty));
}

// A complete picture through GDI while the duplication has delivered none yet.
base::Result<codec::Frame> WinCapturer::CaptureGDIOnce() {
  const Screen s = Current();
  // The GDI grab goes into the buffer sized for the duplication, so it is used only when the two
  // sizes match.
  if (s.W != dup_->W() || s.H != dup_->H()) return base::Fail(ErrNoNewFrame);
  auto g = GdiSurface::Open(s.W, s.H);
  if (!g || !(*g)->Grab(s.X, s.Y)) return base::Fail(ErrNoNewFrame);
  const std::size_t n = std::min(pix_.size(), std::size_t(s.W) * std::size_t(s.H) * 4);
  std::memcpy(pix_.data(), (*g)->Bits(), n);
  for (std::size_t i = 3; i < n; i += 4) pix_[i] = 255;
  // Clearing need_full_ here makes later timeouts report no new frame instead of grabbing again.
  need_full_ = false;
  return CurrentFrame(std::nullopt);
}

CursorState WinCapturer::Cursor() {
  CURSORINFO ci{};
  ci.cbSize = sizeof ci;
  // When the cursor cannot be read, it is reported hidden at 0,0 with the arrow shape.
  if (!GetCursorInfo(&ci)) return CursorState{0, 0, false, CursorShape::kArrow};
  CursorState c;
  c.Visible = (ci.flags & CURSOR_SHOWING) != 0;
  c.Shape = c.Visible ? ShapeOfCursor(ci.hCursor) : CursorShape::kHidden;
  const Screen s = Current();
  // Coordinates become relative to the current screen: a screen at X 1920 with the pointer at 2000
  // gives X 80. Outside the screen the cursor is marked hidden but keeps its shape.
  c.X = ci.ptScreenPos.x - s.X;
  c.Y = ci.ptScreenPos.y - s.Y;
  if (c.X < 0 || c.Y < 0 || c.X >= s.W || c.Y >= s.H) c.Visible = false;
  return c;
}

}  // namespace quillmoor::platform::win
