#pragma once
// Desktop duplication of one monitor through DXGI 1.2 and Direct3D 11: the device,
// its context, the output duplication and a CPU-readable staging texture, reused
// between pictures.

#include <d3d11.h>
#include <dxgi1_2.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/win/handle.h"
#include "codec/frame.h"
#include "platform/platform.h"

namespace quillmoor::platform::win {

class Duplication {
 public:
  // Opens the duplication of the output whose device name or top-left corner
  // matches `s`. The error texts name the failing step; they do not reach the user
  // (the capturer falls back to GDI). A rotated output always fails. On failure
  // `*failed_hr` (when given) gets the failing result of the step that failed, or
  // S_OK when no call failed (no matching output, a rotated output).
  static base::Result<std::unique_ptr<Duplication>> Open(const Screen& s,
                                                          HRESULT* failed_hr = nullptr);

  enum class Outcome {
    kPicture,    // `pix` updated: all of it when `dirty` is nullopt, else the rectangles
    kTimeout,    // nothing within the wait
    kNoChange,   // a frame came but carried no picture change (pointer only, no rects)
    kLost,       // the duplication can no longer deliver; reopen it
  };

  // Waits up to `wait` for the next frame. With `full` set (or when the changed
  // rectangles cannot be read) copies the whole output into `pix` and leaves
  // `dirty` nullopt; otherwise copies only the changed rectangles and lists them.
  // `pix` must hold W() × H() × 4 bytes.
  Outcome Capture(std::chrono::milliseconds wait, bool full, std::vector<uint8_t>& pix,
                  std::optional<std::vector<codec::Rect>>& dirty);

  int W() const { return w_; }
  int H() const { return h_; }

 private:
  Duplication() = default;
  bool CollectRects(const DXGI_OUTDUPL_FRAME_INFO& info, std::vector<codec::Rect>& rects);
  bool CopyOut(IDXGIResource* res, bool full, const std::vector<codec::Rect>& rects,
               std::vector<uint8_t>& pix);

  base::win::ComPtr<ID3D11Device> device_;
  base::win::ComPtr<ID3D11DeviceContext> ctx_;
  base::win::ComPtr<IDXGIOutputDuplication> dup_;
  base::win::ComPtr<ID3D11Texture2D> staging_;
  int w_ = 0;
  int h_ = 0;
  std::vector<uint8_t> meta_;
};

// "%#x" of an HRESULT, as "0x887a0027".
std::string HexResult(HRESULT hr);

}  // namespace quillmoor::platform::win
