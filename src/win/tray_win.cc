/*
 * Keeps one NOTIFYICONDATAW per icon. Add, Update and Remove each send it to Shell_NotifyIconW
 * with the uFlags that call needs. The tip and icon stay stored even while the icon is hidden, so
 * a later Add shows the latest ones.
 */
#include "win/tray.h"

#include "win/text_copy.h"

namespace quillmoor::win {
namespace {

// Fixes the record's layout; the tip size checked next is what gives the 127-unit cut.
static_assert(sizeof(NOTIFYICONDATAW) == 976);
static_assert(sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t) == 128);

void SetTip(NOTIFYICONDATAW& data, std::string_view tip) {
  // wchar_t is 16-bit on Windows, so the tip field can be viewed as char16_t.
  copyUTF16(std::span(reinterpret_cast<char16_t*>(data.szTip), std::size(data.szTip)), tip);
}

}  // namespace

std::unique_ptr<Tray> Tray::NewTray(HWND window, UINT callback_message, HICON icon,
                                    std::string_view tip) {
  std::unique_ptr<Tray> tray(new Tray);
  NOTIFYICONDATAW& d = tray->data_;
  d.cbSize = sizeof d;
  d.hWnd = window;
  d.uID = 1;
  d.uCallbackMessage = callback_message;
  d.hIcon = icon;
  SetTip(d, tip);
  // The result is kept in shown_ for the caller; a failed add still returns the tray.
  tray->Add();
  return tray;
}

UINT Tray::TaskbarCreatedMessage() {
  // Registered on the first call only; the same name yields the same message id in every process.
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

Tray::~Tray() { Remove(); }

bool Tray::Add() {
  // Set on every Add because Update narrows uFlags.
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  // The NIM_MODIFY fallback only runs when NIM_ADD fails.
  shown_ = Shell_NotifyIconW(NIM_ADD, &data_) || Shell_NotifyIconW(NIM_MODIFY, &data_);
  return shown_;
}

bool Tray::Update(HICON icon, std::string_view tip) {
  if (icon) data_.hIcon = icon;
  SetTip(data_, tip);
  // The new tip and icon are stored even when hidden, so the next Add uses them.
  if (!shown_) return false;
  data_.uFlags = NIF_ICON | NIF_TIP;
  return Shell_NotifyIconW(NIM_MODIFY, &data_);
}

void Tray::Remove() {
  if (!shown_) return;
  Shell_NotifyIconW(NIM_DELETE, &data_);
  // Clearing shown_ keeps the destructor from deleting the icon a second time.
  shown_ = false;
}

}  // namespace quillmoor::win
