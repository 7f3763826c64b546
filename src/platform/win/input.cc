#include "platform/win/input.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <limits>

#include "platform/win/desktop.h"
#include "platform/win_input_math.h"

namespace quillmoor::platform::win {

const base::Error ErrNoSecureAttention =
    base::Error::Fixed("Ctrl+Alt+Del não disponível neste Windows");

namespace {

constexpr int64_t kDeskCheckNanos = 300'000'000;

std::atomic<int64_t> last_desk_check{std::numeric_limits<int64_t>::min() / 2};
std::atomic<uint64_t> desk_checks{0};

int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Follows the input desktop, injects, and after a refusal re-attaches and tries
// once more (whatever that second attempt gives, the event is done).
void Send(INPUT in) {
  followInputDesktop();
  if (SendInput(1, &in, sizeof in) == 0) {
    attachInputDesktop();
    SendInput(1, &in, sizeof in);
  }
}

VirtualDesk ReadVirtualDesk() {
  return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
          GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

INPUT MouseRecord(int dx, int dy, uint32_t data, uint32_t flags) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = dx;
  in.mi.dy = dy;
  in.mi.mouseData = data;
  in.mi.dwFlags = flags;
  return in;
}

}  // namespace

static_assert(sizeof(INPUT) == 40);

void followInputDesktop() {
  const int64_t now = NowNanos();
  int64_t last = last_desk_check.load();
  // One caller per window wins the exchange and does the comparison.
  if (now - last < kDeskCheckNanos || !last_desk_check.compare_exchange_strong(last, now)) {
    return;
  }
  desk_checks.fetch_add(1);
  const auto input = inputDesktopName();
  if (!input) return;
  if (*input != threadDesktopName()) attachInputDesktop();
}

uint64_t DesktopChecks() { return desk_checks.load(); }

WinInput::WinInput(std::function<base::Status()> secure_attention)
    : secure_attention_(std::move(secure_attention)) {}

void WinInput::Key(uint16_t scan_code, bool extended, bool released) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wScan = scan_code;
  in.ki.dwFlags = KeyFlags(extended, released);
  Send(in);
}

void WinInput::MouseButton(const Screen& s, uint16_t x, uint16_t y, int button, bool pressed) {
  const auto rec = MouseButtonFlags(button, pressed);
  if (!rec) return;
  const auto [ax, ay] = Absolute(ReadVirtualDesk(), s, x, y);
  Send(MouseRecord(ax, ay, rec->data, rec->flags));
}

void WinInput::MouseMove(const Screen& s, uint16_t x, uint16_t y) {
  const auto [ax, ay] = Absolute(ReadVirtualDesk(), s, x, y);
  Send(MouseRecord(ax, ay, 0, kMouseAbsMove));
}

void WinInput::Wheel(int delta, bool horizontal) {
  Send(MouseRecord(0, 0, static_cast<uint32_t>(delta), horizontal ? kMouseHWheel : kMouseWheel));
}

base::Status WinInput::SecureAttention() {
  if (!secure_attention_) return base::Fail(ErrNoSecureAttention);
  return secure_attention_();
}

}  // namespace quillmoor::platform::win
