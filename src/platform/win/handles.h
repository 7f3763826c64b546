#pragma once
// Owning wrappers for the Windows objects the platform services hold: kernel
// handles, desktops, device contexts, GDI objects, global memory, registry keys,
// and a minimal reference-counted holder for COM interfaces.

#include <windows.h>

#include <memory>
#include <utility>

namespace quillmoor::platform::win {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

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

struct RegKeyCloser {
  void operator()(HKEY k) const { RegCloseKey(k); }
};
using UniqueRegKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegKeyCloser>;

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

}  // namespace quillmoor::platform::win
