/*
 * Builds the synthetic platform: a capturer that draws a Scene on a tick clock, an input recorder,
 * an in-memory clipboard and a fixed identity, put together into a Host. SyntheticCapturer keeps
 * one pixel buffer for the selected screen. After the first whole picture, it repaints only the
 * rectangles that Scene::Changes reports between the last drawn tick and the current one. That is
 * why the buffer always holds the picture of last_tick_. The constructor selects screen 0, so
 * Capture has a scene from the start.
 */
#include "platform/synthetic/synthetic.h"

#include <cmath>
#include <thread>

#include "platform/shell.h"

namespace quillmoor::platform::synthetic {
namespace {

using namespace std::chrono;

// Captures a Scene per screen on a tick clock.
class SyntheticCapturer final : public Capturer {
 public:
  explicit SyntheticCapturer(SyntheticOptions o) : options_(std::move(o)) { Select(0); }

  // Returns a whole picture on the first call after construction or Select, and after that a frame
  // whose Dirty lists the changed areas. It sleeps tick by tick until something changes, and gives
  // ErrNoNewFrame once the next tick would fall after `wait`.
  base::Result<codec::Frame> Capture(milliseconds wait) override {
    if (closed_ || TakeLoss()) return base::Fail(ErrCaptureLost);
    const auto give_up = steady_clock::now() + wait;
    for (;;) {
      const uint64_t tick = TickNow();
      if (!drawn_) return Draw(tick, std::nullopt);
      // last_tick_ moves only when a picture is drawn, so ticks without change fold into the next
      // comparison: with last_tick_ 3, tick 9 compares 3 with 9.
      if (tick != last_tick_) {
        auto changes = scene_->Changes(last_tick_, tick);
        if (!changes.empty()) return Draw(tick, std::move(changes));
      }
      // The start of the next tick: at 60 fps a tick lasts about 16.7 ms, so during tick 5 the
      // wake-up comes about 100 ms after start_.
      const auto next = start_ + TickLength() * (TickNow() + 1);
      if (next > give_up) {
        std::this_thread::sleep_until(give_up);
        return base::Fail(ErrNoNewFrame);
      }
      std::this_thread::sleep_until(next);
    }
  }

  void Close() override {
    closed_ = true;
    pix_.clear();
    pix_.shrink_to_fit();
  }

  Screen Current() override { return options_.screens[current_]; }

  CursorState Cursor() override {
    const Screen& s = options_.screens[current_];
    const double t = static_cast<double>(TickNow()) / options_.fps;
    CursorState c;
    // The centre and the radii use integer division, so W 160 puts X between 40 and 120.
    c.X = static_cast<int>(s.W / 2 + s.W / 4 * std::cos(t));
    c.Y = static_cast<int>(s.H / 2 + s.H / 4 * std::sin(t));
    c.Visible = true;
    static constexpr CursorShape kShapes[] = {CursorShape::kArrow, CursorShape::kIBeam,
                                              CursorShape::kHand};
    // The shape steps every two seconds through arrow, I-beam and hand; t 5 gives index 2, the
    // hand.
    c.Shape = kShapes[static_cast<int>(t / 2) % 3];
    return c;
  }

  std::vector<Screen> Screens() override { return options_.screens; }

  base::Status Select(int index) override {
    if (index < 0 || index >= static_cast<int>(options_.screens.size())) {
      return base::Fail("tela inexistente");
    }
    current_ = index;
    const Screen& s = options_.screens[index];
    // Makes a fresh Scene and a zeroed buffer for the new size. Setting drawn_ to false makes the
    // next Capture deliver the whole picture without Dirty.
    scene_ = std::make_unique<Scene>(s.W, s.H, options_.scene);
    pix_.assign(static_cast<size_t>(s.W) * s.H * 4, 0);
    drawn_ = false;
    return {};
  }

 private:
  // Takes one loss when the shared counter is above zero. A failed compare-exchange reloads n and
  // tries again, so racing capturers never take the same loss or push the counter below zero.
  bool TakeLoss() {
    if (!options_.losses) return false;
    int n = options_.losses->load();
    while (n > 0 && !options_.losses->compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
  }
  steady_clock::duration TickLength() const {
    return duration_cast<steady_clock::duration>(duration<double>(1.0 / options_.fps));
  }
  uint64_t TickNow() const {
    return static_cast<uint64_t>((steady_clock::now() - start_) / TickLength());
  }

  // With no dirty list the whole screen is rendered. Otherwise only the listed rectangles are
  // drawn over the previous picture, so pix_ must hold the picture of last_tick_.
  codec::Frame Draw(uint64_t tick, std::optional<std::vector<codec::Rect>> dirty) {
    if (!dirty) {
      scene_->Render(tick, {0, 0, scene_->width(), scene_->height()}, pix_);
    } else {
      for (const codec::Rect& r : *dirty) scene_->Render(tick, r, pix_);
    }
    drawn_ = true;
    last_tick_ = tick;
    codec::Frame f;
    f.W = scene_->width();
    f.H = scene_->height();
    f.Stride = f.W * 4;
    f.Pix = pix_;
    f.Dirty = std::move(dirty);
    return f;
  }

  SyntheticOptions options_;
  steady_clock::time_point start_ = steady_clock::now();
  int current_ = 0;
  std::unique_ptr<Scene> scene_;
  base::Bytes pix_;
  bool drawn_ = false;
  bool closed_ = false;
  uint64_t last_tick_ = 0;
};

}  // namespace

// Appends under the mutex, so calls from several threads keep one order, which Events returns as a
// copy.
void RecordingInput::Record(InputEvent e) {
  std::lock_guard lock(mu_);
  events_.push_back(e);
}

void RecordingInput::Key(uint16_t scan_code, bool extended, bool released) {
  Record({InputEvent::Kind::kKey, scan_code, extended, released});
}

void RecordingInput::MouseButton(const Screen& s, uint16_t x, uint16_t y, int button, bool pressed) {
  InputEvent e{InputEvent::Kind::kButton};
  e.released = !pressed;
  e.screen = s.Index;
  e.x = x;
  e.y = y;
  e.button = button;
  Record(e);
}

void RecordingInput::MouseMove(const Screen& s, uint16_t x, uint16_t y) {
  InputEvent e{InputEvent::Kind::kMove};
  e.screen = s.Index;
  e.x = x;
  e.y = y;
  Record(e);
}

base::Status RecordingInput::SecureAttention() {
  Record({InputEvent::Kind::kSecureAttention});
  return {};
}

void RecordingInput::Wheel(int delta, bool horizontal) {
  InputEvent e{InputEvent::Kind::kWheel};
  e.delta = delta;
  e.horizontal = horizontal;
  Record(e);
}

std::vector<InputEvent> RecordingInput::Events() const {
  std::lock_guard lock(mu_);
  return events_;
}

base::Result<std::vector<std::string>> MemoryClipboard::Files() {
  std::lock_guard lock(mu_);
  return files_;
}

bool MemoryClipboard::HasFiles() {
  std::lock_guard lock(mu_);
  return !files_.empty();
}

uint32_t MemoryClipboard::Seq() {
  std::lock_guard lock(mu_);
  return seq_;
}

// Setting files drops the text, and SetText drops the files, so only one kind is held at a time.
// Each set bumps the sequence number, which starts at 1.
base::Status MemoryClipboard::SetFiles(const std::vector<std::string>& paths) {
  std::lock_guard lock(mu_);
  files_ = paths;
  text_.clear();
  ++seq_;
  return {};
}

base::Status MemoryClipboard::SetText(const std::string& text) {
  std::lock_guard lock(mu_);
  text_ = text;
  files_.clear();
  ++seq_;
  return {};
}

base::Result<std::string> MemoryClipboard::Text() {
  std::lock_guard lock(mu_);
  return text_;
}

Info SyntheticInfo() { return {"QUILLMOOR-SINTETICO", "suporte", "Sistema sintético 1.0"}; }

SysInfo SyntheticSysInfo() {
  SysInfo s;
  s.Computer = "QUILLMOOR-SINTETICO";
  s.User = "suporte";
  s.OS = "Sistema sintético 1.0";
  s.Manufacturer = "Quillmoor";
  s.Model = "Tela de teste";
  s.CPU = "Processador sintético";
  s.Cores = 2;
  s.RAMTotal = 8ull << 30;
  s.RAMFree = 3ull << 30;
  s.Disks = {{"C:", 256ull << 30, 100ull << 30}};
  s.IPs = {"127.0.0.1"};
  // A fixed boot instant, so the uptime on the sheet depends only on the clock used to print it.
  s.Boot = std::chrono::system_clock::time_point(std::chrono::seconds(1'765'000'000));
  return s;
}

std::unique_ptr<Capturer> NewSyntheticCapturer(const SyntheticOptions& options) {
  return std::make_unique<SyntheticCapturer>(options);
}

Host NewSyntheticHost(const SyntheticOptions& options) {
  Host h;
  // The lambdas hold their own copy of the options. Each NewCapturer call makes a fresh capturer,
  // yet the losses counter stays shared through its shared_ptr.
  h.NewCapturer = [options]() -> base::Result<std::unique_ptr<Capturer>> {
    return NewSyntheticCapturer(options);
  };
  h.Screens = [options] { return options.screens; };
  h.Input = std::make_shared<RecordingInput>();
  h.Clipboard = std::make_shared<MemoryClipboard>();
  h.Info = SyntheticInfo;
  h.SysInfo = SyntheticSysInfo;
  h.NewShell = SystemShell;
  return h;
}

}  // namespace quillmoor::platform::synthetic
