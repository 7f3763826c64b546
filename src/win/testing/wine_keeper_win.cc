// Keeps Wine's server, services and desktop process running for as long as a
// suite of Windows tests runs. Started first, with its standard streams on
// /dev/null, it is the process that starts them; otherwise the first test that
// happens to start them hands them its output pipe, and CTest then waits for
// that pipe until every one of them has gone, long after the test ended.
// Creating a window brings up the desktop; the loop answers messages (a
// broadcast must not wait for us) until the process is killed.

#include "win/win32.h"

int main() {
  HWND window = CreateWindowExW(0, L"STATIC", L"quillmoor-wine-keeper", WS_POPUP, 0, 0, 1, 1,
                                nullptr, nullptr, nullptr, nullptr);
  if (!window) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
