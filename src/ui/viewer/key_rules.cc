/*
 * Decides for each typed key whether the viewer sends it to the remote, eats it or leaves it to
 * the system. The sets in KeyState record which ids are down on the remote, held locally or
 * swallowed. Ids combine the scan code with the extended flag, so a press and its release are
 * matched by that pair. ReleaseAll later emits releases for every id still in pressed.
 */
#include "ui/viewer/key_rules.h"

namespace quillmoor::ui {
namespace {

// Shift, Ctrl, Alt (generic and left/right) and the Windows keys: pressed on the
// frame they stay local, so modifier clicks on the title bar keep working.
bool IsModifier(uint32_t vk) {
  return (vk >= 0x10 && vk <= 0x12) || vk == 0x5B || vk == 0x5C || (vk >= 0xA0 && vk <= 0xA5);
}

KeyDecision Send(uint32_t id, bool released) {
  return {.action = KeyDecision::kSend,
          .code = static_cast<uint16_t>(id & 0xFFFF),
          .extended = (id & kExtendedKey) != 0,
          .released = released};
}

}  // namespace

KeyDecision DecideKey(KeyState& state, const KeyPlace& place, const TypedKey& key,
                      const std::function<uint32_t(uint32_t vk)>& vk_to_scan) {
  // Events passed here change no state, so a release passed here leaves its id in pressed until
  // ReleaseAll.
  if (!place.viewer_in_front || place.prompt_open) return {};
  const uint32_t code = key.scan != 0 ? key.scan : vk_to_scan(key.vk);
  if (code == 0) return {};
  const uint32_t id = code | (key.extended ? kExtendedKey : 0);
  // A release of a locally held key stays local wherever it happens now, and this clears the
  // record.
  if (!key.down && state.local_down.erase(id)) return {};
  if (key.down && (place.moving || (IsModifier(key.vk) && place.cursor_on_frame))) {
    state.local_down.insert(id);
    return {};
  }
  // A swallowed id eats both its press and its release; the release removes it, so a later press
  // is judged afresh.
  if (state.swallow.contains(id)) {
    if (!key.down) state.swallow.erase(id);
    return {.action = KeyDecision::kEat};
  }
  if (key.down) {
    state.pressed.insert(id);
  } else {
    state.pressed.erase(id);
  }
  // For example, Alt down with scan 0x38 gives kSend with code 0x38 and released false.
  return Send(id, !key.down);
}

std::vector<KeyDecision> ReleaseAll(KeyState& state) {
  std::vector<KeyDecision> out;
  for (uint32_t id : state.pressed) out.push_back(Send(id, true));
  state.pressed.clear();
  return out;
}

}  // namespace quillmoor::ui
