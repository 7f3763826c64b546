#pragma once
// What the host's video task owns: the capturer, the encoder and the settings the
// viewer changes through the control stream. Only the video task touches it; the
// control loop reaches it by queueing SettingChange operations.

#include <functional>
#include <memory>

#include "codec/encoder.h"
#include "codec/frame.h"
#include "platform/platform.h"

namespace quillmoor::session {

inline constexpr int kDefaultFps = 30;

struct VideoState {
  std::unique_ptr<platform::Capturer> capturer;  // none until opened
  codec::Encoder encoder{codec::Quality::kBalanced};
  int fps = kDefaultFps;
  int pending = -1;  // screen to switch to, -1 for none
  bool restart = false;
};

// One change queued by the control loop, run on the video task.
using SettingChange = std::function<void(VideoState&)>;

}  // namespace quillmoor::session
