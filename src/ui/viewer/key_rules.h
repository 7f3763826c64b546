#pragma once
// The viewer's keyboard rules, apart from Win32: which typed key goes to the
// remote computer, which stays local, and which releases are owed to the remote.
// Pure, any thread; the window code keeps one KeyState per viewer window and asks
// for every key event the user types (never for injected ones).

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace quillmoor::ui {

// A key id: the scan code, plus kExtendedKey for extended keys.
inline constexpr uint32_t kExtendedKey = 0x10000;

struct KeyState {
  std::set<uint32_t> pressed;     // sent down to the remote and not yet up
  std::set<uint32_t> local_down;  // presses left to the local system
  std::set<uint32_t> swallow;     // presses eaten; their releases are eaten too
};

// One typed key event.
struct TypedKey {
  uint32_t vk = 0;
  uint32_t scan = 0;
  bool extended = false;
  bool down = false;
};

// Where it happens.
struct KeyPlace {
  bool viewer_in_front = false;  // the foreground window is a viewer with a session
  bool prompt_open = false;      // a form prompt is open
  bool moving = false;           // the viewer is being moved or sized
  bool cursor_on_frame = false;  // the pointer is on the viewer's frame, off its client area
};

// What to do with the event: leave it to the system, eat it, or eat it and send
// `key` (scan code, extended, released) to the remote.
struct KeyDecision {
  enum Action { kPass, kEat, kSend } action = kPass;
  uint16_t code = 0;
  bool extended = false;
  bool released = false;
};

// `vk_to_scan` answers a virtual key's scan code (MapVirtualKeyW) for events that
// carry none. Updates `state`.
KeyDecision DecideKey(KeyState& state, const KeyPlace& place, const TypedKey& key,
                      const std::function<uint32_t(uint32_t vk)>& vk_to_scan);

// The releases owed for every key still down on the remote, in id order; empties
// `pressed`.
std::vector<KeyDecision> ReleaseAll(KeyState& state);

}  // namespace quillmoor::ui
