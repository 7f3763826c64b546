#pragma once
// The platform table filled with the Windows implementations.

#include <functional>

#include "base/error.h"
#include "platform/platform.h"

namespace quillmoor::platform::win {

struct WindowsHostOptions {
  // Generates Ctrl+Alt+Del for Input's SecureAttention; absent until the
  // secure-attention service is wired in.
  std::function<base::Status()> secure_attention;
  // The console user's home folder when the program runs as the agent.
  std::function<std::string()> home_dir;
};

// Capturer, screens, input, clipboard, info, drives, system sheet, reboot and
// PowerShell for the remote terminal.
// Loads the cursor map.
Host NewWindowsHost(WindowsHostOptions opts = {});

}  // namespace quillmoor::platform::win
