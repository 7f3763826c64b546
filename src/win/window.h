#pragma once
// The window toolkit: one window procedure for every class it registers, a
// handler per window, the message loop, hand-off of work onto the UI thread,
// the single-instance lock, the low-level keyboard hook and thin wrappers over
// user32/shell32 calls.
//
// Threading: the thread that runs RunLoop is the UI thread. Every window is
// created, drawn and destroyed there and every handler runs there. Nothing here
// may be called from another thread except Invoke (and SingleInstance, which
// touches no window). Strings are UTF-8 on our side.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/win32.h"

namespace quillmoor::win {

// The message Invoke posts to the invoke window (WM_APP + 1).
inline constexpr UINT kInvokeMessage = WM_APP + 1;

// Exit code of a process ended by a fault the toolkit cannot contain (see
// InstallFaultFilter).
inline constexpr UINT kFaultExitCode = 0x51DE;

// A NUL-terminated UTF-16 copy of `text` for a W call (c_str()). Text that cannot
// cross into Windows (it holds a NUL) becomes "?".
std::wstring Str(std::string_view text);

// A window's message handler: the result when it handled the message, nullopt
// to leave the message to DefWindowProcW.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// Registers window class `name` once (CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, the
// toolkit's window procedure, arrow cursor, `icon` large and small, `background`
// may be null). Later calls with the same name do nothing, even with another
// icon; the name counts as registered whatever RegisterClassExW answered.
void RegisterClass(std::string_view name, HICON icon, HBRUSH background);

// CreateWindowExW with the module handle and no creation data. `handler` (may be
// empty) receives every message of the window from the first one sent inside
// CreateWindowExW (WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE ...) to WM_DESTROY;
// after WM_DESTROY the window's messages go to DefWindowProcW. Returns null when
// Windows refuses.
HWND CreateWindow(DWORD ex_style, std::string_view class_name, std::string_view title,
                  DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu,
                  Handler handler);

// A child control (style gains WS_CHILD | WS_VISIBLE; `id` goes in the menu
// argument; no handler: controls report to their parent). A single-line "EDIT"
// loses WS_BORDER and WS_EX_CLIENTEDGE and becomes the flat input box (one text
// line centred in the frame, 1-pixel border, parent's background brush). Returns
// null when Windows refuses.
HWND Control(HWND parent, std::string_view class_name, std::string_view text, DWORD style,
             DWORD ex_style, int x, int y, int width, int height, int id);

// ShowWindow(cmd) then UpdateWindow.
void Show(HWND window, int cmd);

// The window's text (SetWindowTextW / GetWindowTextW, up to the first NUL).
void SetText(HWND window, std::string_view text);
std::string GetText(HWND window);

// A check box's or radio button's state (BM_GETCHECK == BST_CHECKED / BM_SETCHECK).
bool Checked(HWND button);
void SetChecked(HWND button, bool on);

// MessageBoxW; `owner` may be null. Returns the button pressed (IDYES = 6 ...).
// Modal: runs its own loop on the UI thread until answered.
int MessageBox(HWND owner, std::string_view text, std::string_view title, UINT flags);

// Brackets a WM_PAINT: BeginPaint, draw(dc, paint record), EndPaint.
void Paint(HWND window, const std::function<void(HDC, const PAINTSTRUCT&)>& draw);

// Returns the windows that get dialog keyboard handling (Tab, Shift+Tab, Enter,
// Escape), asked afresh for every message; null entries are skipped.
using DialogWindows = std::function<std::vector<HWND>()>;

// Runs the calling thread's message loop until WM_QUIT (or a GetMessageW
// failure). Each message is offered to IsDialogMessageW for each window
// `dialogs` returns, in order; the first that takes it ends its handling;
// otherwise TranslateMessage and DispatchMessageW. `dialogs` may be empty.
void RunLoop(const DialogWindows& dialogs);

// Queues `callback` to run on the UI thread and posts one kInvokeMessage to the
// invoke window. Any thread; never waits for the UI thread. Callbacks run in
// the order they were queued; once the invoke window is gone they never run.
void Invoke(std::function<void()> callback);

// For kInvokeMessage: runs every queued callback (outside the queue's lock, so a
// callback may Invoke again; that one runs with its own message) and returns
// true. Any other message: false. The invoke window's handler calls it first.
bool HandleInvoke(UINT message);

// The window kInvokeMessage is posted to. Set it right after creating the main
// window, before any other thread calls Invoke.
void SetInvokeWindow(HWND window);

// Told about a fault inside a handler: the fault's text and a stack trace
// (module+offset per frame, one a line). Runs on the faulting thread.
using PanicHandler = std::function<void(const std::string& fault, const std::string& trace)>;

// A C++ exception thrown by a handler (or by DefWindowProcW under it) is caught
// by the window procedure: on_panic gets its text and the trace, the message
// returns 0, the window and its handler stay, the next message is handled. An
// empty handler only swallows the fault.
void SetOnPanic(PanicHandler on_panic);

// A structured exception (access violation, illegal instruction, stack overflow,
// divide by zero ...) cannot be contained: the process state is unknown and GCC
// has no __try. After this call (once, at start, main thread) a process-wide
// unhandled-exception filter reports such a fault through the panic handler
// (text "structured exception 0x<code> at <module>+0x<offset>", the trace of
// the faulting thread) and ends the process with kFaultExitCode, with no system
// dialog. The report runs on the faulting thread while the process is damaged:
// it must do little (append to a log file). A C++ exception that escapes a
// thread outside any handler still goes to std::terminate, not here.
// Seen under Wine only: whether 64-bit Windows delivers a fault raised inside a
// window procedure that the system called back from kernel mode (a message sent
// from another thread, messages sent inside CreateWindowExW) to this filter or
// swallows it, and whether the filter gets to run after a stack overflow, only
// real Windows can confirm.
void InstallFaultFilter();

// True when this process now holds the named mutex `name` (kept for the life of
// the process), or when the lock cannot be made at all; false when another
// process held it for the whole of `wait` (0: do not wait; retries every 250 ms).
// Blocks the calling thread up to `wait`: call it before the UI exists.
bool SingleInstance(std::string_view name, std::chrono::milliseconds wait);

// FindWindowW(class, no title): a top-level window of that class, or null.
HWND FindWindow(std::string_view class_name);

// Lets a less privileged process post or send `message` to `window`
// (ChangeWindowMessageFilterEx, MSGFLT_ALLOW). Does nothing where user32 lacks it.
void AllowMessage(HWND window, UINT message);

// GetDpiForWindow, or 96 where user32 lacks it or it answers 0.
int DPI(HWND window);

// Makes the process per-monitor DPI aware (v2 where the system has it). Call
// first thing, before any window exists.
void EnableDPIAwareness();

// SetWindowDisplayAffinity(WDA_EXCLUDEFROMCAPTURE): keeps the window out of
// screen captures. False when it failed or user32 lacks the function.
bool ExcludeFromCapture(HWND window);

// ShellExecuteW(owner, verb, file, parameters or NULL when empty, no folder,
// SW_SHOWNORMAL); true when it answered more than 32. Verbs: "open", "runas".
bool ShellExecute(HWND owner, std::string_view verb, std::string_view file,
                  std::string_view parameters);

// Consulted for every key event the user types (never for injected ones, e.g.
// SendInput from any process): `down` is true for WM_KEYDOWN/WM_SYSKEYDOWN.
// Returns true to swallow the key (no program, not even Windows, sees it). Runs
// on the UI thread inside its message loop and must return at once.
using KeyHook = std::function<bool(const KBDLLHOOKSTRUCT& key, bool down)>;

// Installs the low-level keyboard hook (WH_KEYBOARD_LL) calling `hook`, replacing
// the callback when the hook is already installed. UI thread. False when Windows
// refused the hook.
bool InstallKeyHook(KeyHook hook);

// Removes the hook and forgets the callback; nothing when none is installed.
void RemoveKeyHook();

}  // namespace quillmoor::win
