#pragma once
// The synthetic platform: an honest implementation of the platform table that
// needs no operating-system screen. Its capturer draws a Scene on a clock (up to
// `fps` pictures a second) and reports the areas that changed, or ErrNoNewFrame
// when nothing did; two screens to choose from; a cursor that moves and changes
// shape; an input service that records every call; an in-memory clipboard with
// sequence numbers; fixed Info and SysInfo; this system's real shell (/bin/sh, or
// PowerShell on Windows) for the remote terminal.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/synthetic/scene.h"

namespace quillmoor::platform::synthetic {

struct SyntheticOptions {
  SceneOptions scene;
  int fps = 60;
  // The screens: 1920×1080 primary and 1280×1024 to its right by default.
  std::vector<Screen> screens = {{0, 0, 0, 1920, 1080, true, "\\\\.\\DISPLAY1"},
                                 {1, 1920, 0, 1280, 1024, false, "\\\\.\\DISPLAY2"}};
  // Capture losses to come, shared by every capturer made with these options: a
  // Capture that finds one left takes it and fails with ErrCaptureLost, as a
  // desktop switch or a lost duplication does. None by default.
  std::shared_ptr<std::atomic<int>> losses;
};

// One recorded input call.
struct InputEvent {
  enum class Kind { kKey, kButton, kMove, kWheel, kSecureAttention } kind;
  uint16_t code = 0;  // scan code
  bool extended = false;
  bool released = false;  // key released, or button released
  int screen = -1;        // index of the screen the pointer call named
  uint16_t x = 0, y = 0;
  int button = 0;
  int delta = 0;
  bool horizontal = false;
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

class RecordingInput final : public Input {
 public:
  void Key(uint16_t scan_code, bool extended, bool released) override;
  void MouseButton(const Screen& s, uint16_t x, uint16_t y, int button, bool pressed) override;
  void MouseMove(const Screen& s, uint16_t x, uint16_t y) override;
  base::Status SecureAttention() override;
  void Wheel(int delta, bool horizontal) override;

  std::vector<InputEvent> Events() const;

 private:
  void Record(InputEvent e);
  mutable std::mutex mu_;
  std::vector<InputEvent> events_;
};

class MemoryClipboard final : public Clipboard {
 public:
  base::Result<std::vector<std::string>> Files() override;
  bool HasFiles() override;
  uint32_t Seq() override;
  base::Status SetFiles(const std::vector<std::string>& paths) override;
  base::Status SetText(const std::string& text) override;
  base::Result<std::string> Text() override;

 private:
  std::mutex mu_;
  uint32_t seq_ = 1;
  std::string text_;
  std::vector<std::string> files_;
};

// The fixed identity of the synthetic computer.
Info SyntheticInfo();
SysInfo SyntheticSysInfo();

// The table, with a fresh RecordingInput and MemoryClipboard (reachable through
// the table's Input and Clipboard members) and SystemShell as NewShell. No Drives,
// Reboot or HomeDir.
Host NewSyntheticHost(const SyntheticOptions& options = {});

// The capturer alone, for tests and benchmarks.
std::unique_ptr<Capturer> NewSyntheticCapturer(const SyntheticOptions& options);

}  // namespace quillmoor::platform::synthetic
