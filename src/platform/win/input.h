#pragma once
// Keyboard and mouse injection with SendInput, following the input desktop.

#include <functional>

#include "base/error.h"
#include "platform/platform.h"

namespace quillmoor::platform::win {

// "Ctrl+Alt+Del não disponível neste Windows".
extern const base::Error ErrNoSecureAttention;

// The Input of the platform table. Holds no state of its own; the time of the
// last desktop check is process-wide. Calls come from the host's input thread,
// which is attached to the input desktop as needed (at most one check per 300 ms).
class WinInput final : public Input {
 public:
  // `secure_attention` generates Ctrl+Alt+Del; when absent SecureAttention
  // reports ErrNoSecureAttention.
  explicit WinInput(std::function<base::Status()> secure_attention = {});

  void Key(uint16_t scan_code, bool extended, bool released) override;
  void MouseButton(const Screen& s, uint16_t x, uint16_t y, int button, bool pressed) override;
  void MouseMove(const Screen& s, uint16_t x, uint16_t y) override;
  base::Status SecureAttention() override;
  void Wheel(int delta, bool horizontal) override;

 private:
  std::function<base::Status()> secure_attention_;
};

// Keeps the calling thread on the input desktop; compares at most every 300 ms.
void followInputDesktop();

// How many times followInputDesktop has compared desktops (process-wide).
uint64_t DesktopChecks();

}  // namespace quillmoor::platform::win
