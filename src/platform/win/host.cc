#include "platform/win/host.h"

#include "platform/shell.h"
#include "platform/win/capturer.h"
#include "platform/win/clipboard.h"
#include "platform/win/cursor_map.h"
#include "platform/win/input.h"
#include "platform/win/screens.h"
#include "platform/win/sysinfo.h"

namespace quillmoor::platform::win {

Host NewWindowsHost(WindowsHostOptions opts) {
  LoadCursorMap();
  Host h;
  h.NewCapturer = [] { return NewCapturer(); };
  h.Screens = ListScreens;
  h.Input = std::make_shared<WinInput>(std::move(opts.secure_attention));
  h.Clipboard = std::make_shared<WinClipboard>();
  h.Info = winInfo;
  h.Drives = drives;
  h.SysInfo = winSysInfo;
  h.Reboot = winReboot;
  h.NewShell = PowerShell;
  h.HomeDir = std::move(opts.home_dir);
  return h;
}

}  // namespace quillmoor::platform::win
