#pragma once
// Owning wrappers for Windows objects: kernel handles, find handles, desktops,
// device contexts, GDI objects, global and local memory, registry keys, and a
// minimal reference-counted holder for COM interfaces. Every Windows file holds
// what it opens in one of these, so it is released on every way out.

#include <windows.h>

#include <memory>
#include <utility>

namespace quillmoor::base::win {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Takes `h` from a call that reports failure with INVALID_HANDLE_VALUE (CreateFileW,
// CreateToolhelp32Snapshot): empty then, so `if (!handle)` tests both kinds of
// failure.
inline UniqueHandle OwnHandle(HANDLE h) {
  return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// A handle from FindFirstFileExW; INVALID_HANDLE_VALUE means none.
struct FindCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) FindClose(h);
  }
};
using UniqueFind = std::unique_ptr<void, FindCloser>;

struct DesktopCloser {
  void operator()(HDESK d) const { CloseDesktop(d); }
};
using UniqueDesktop = std::unique_ptr<std::remove_pointer_t<HDESK>, DesktopCloser>;

// A DC from GetDC(nullptr): released with ReleaseDC on the whole screen.
struct ScreenDCReleaser {
  void operator()(HDC dc) const { ReleaseDC(nullptr, dc); }
};
using ScreenDC = std::unique_ptr<std::remove_pointer_t<HDC>, ScreenDCReleaser>;

struct MemDCDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
using MemDC = std::unique_ptr<std::remove_pointer_t<HDC>, MemDCDeleter>;

struct GdiObjectDeleter {
  void operator()(HGDIOBJ o) const { DeleteObject(o); }
};
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;

struct GlobalFreer {
  void operator()(HGLOBAL g) const { GlobalFree(g); }
};
using UniqueGlobal = std::unique_ptr<void, GlobalFreer>;

// Memory the system allocated for the caller (FormatMessageW's buffer,
// CommandLineToArgvW, CryptProtectData's output).
struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
template <typename T>
using UniqueLocal = std::unique_ptr<T, LocalFreer>;

struct RegKeyCloser {
  void operator()(HKEY k) const { RegCloseKey(k); }
};
using UniqueRegKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegKeyCloser>;

// An initialised process/thread attribute list (its storage is the caller's).
struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST l) const { DeleteProcThreadAttributeList(l); }
};
using AttributeListScope =
    std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter>;

// Holds one reference to a COM interface and releases it.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& o) noexcept {
    if (this != &o) Reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held and returns the slot to fill.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  void Reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace quillmoor::base::win
