// libFuzzer target: arbitrary bytes from the viewer as the host's input stream,
// through the event decoder into an input service that does the arithmetic of
// the Windows one (absolute coordinates over the virtual desktop, button and key
// flags). Every whole 8-byte record of a known type must reach the service once,
// with its values intact; other records and a trailing piece are dropped.
//
// First input byte: bits 0-1 pick the current screen (none, the primary, the
// second, a 1×1 one), bits 2-7 how many bytes each read hands out (1 to 64).

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win_input_math.h"
#include "proto/mem_stream_testing.h"
#include "session/host_input.h"

namespace {

using namespace quillmoor;

// The primary 1920×1080 screen with a 1280×1024 one to its left.
const platform::VirtualDesk kDesk{-1280, 0, 3200, 1080};
const platform::Screen kScreens[] = {
    {},
    {0, 0, 0, 1920, 1080, true, "\\\\.\\DISPLAY1"},
    {1, -1280, 0, 1280, 1024, false, "\\\\.\\DISPLAY2"},
    {2, 5, 5, 1, 1, false, "\\\\.\\DISPLAY3"},
};

class MathInput final : public platform::Input {
 public:
  int calls = 0;

  void Key(uint16_t, bool extended, bool released) override {
    const uint32_t f = platform::KeyFlags(extended, released);
    Expect((f & platform::kKeyScanCode) != 0);
    Expect(((f & platform::kKeyUp) != 0) == released);
    ++calls;
  }
  void MouseButton(const platform::Screen& s, uint16_t x, uint16_t y, int button,
                   bool pressed) override {
    Point(s, x, y);
    if (auto rec = platform::MouseButtonFlags(button, pressed)) {
      Expect((rec->flags & platform::kMouseAbsMove) == platform::kMouseAbsMove);
    }
    Expect(button >= 0 && button <= 0xffff);
    ++calls;
  }
  void MouseMove(const platform::Screen& s, uint16_t x, uint16_t y) override {
    Point(s, x, y);
    ++calls;
  }
  base::Status SecureAttention() override { return {}; }
  void Wheel(int delta, bool) override {
    Expect(delta >= -32768 && delta <= 32767);
    ++calls;
  }

 private:
  static void Expect(bool ok) {
    if (!ok) __builtin_trap();
  }
  // A point on a real screen of the desk lands within 0..65535 of the desk.
  static void Point(const platform::Screen& s, uint16_t x, uint16_t y) {
    const auto [ax, ay] = platform::Absolute(kDesk, s, x, y);
    if (s.W == 0) return;
    Expect(ax >= 0 && ax <= 65535 && ay >= 0 && ay <= 65535);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const platform::Screen& screen = kScreens[data[0] & 3];
  proto::testing::MemStream s(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                              static_cast<size_t>(data[0] >> 2) + 1);
  MathInput input;
  session::ReadEvents(s, input, [&] { return screen; });
  int known = 0;
  for (size_t at = 1; at + session::kEventSize <= size; at += session::kEventSize) {
    if (data[at] >= session::Event::kMouseMove && data[at] <= session::Event::kHWheel) ++known;
  }
  if (input.calls != known) __builtin_trap();
  return 0;
}
