/*
 * Decodes a PNG byte block into an RGBA Image through WIC. A process-wide factory is made on first
 * use, only frame 0 is read and converted to straight-alpha 32-bit BGRA, its pixels are copied
 * into a tightly packed buffer, and then red and blue are swapped in place. Empty or oversized
 * input, a failing WIC step, or a side of zero or over kMaxSide yields std::nullopt.
 */
#include "win/png_decode.h"

#include <wincodec.h>

#include "base/win/handle.h"

namespace quillmoor::win {
namespace {

using base::win::ComPtr;

// With this cap, the stride w × 4 is at most 65536 and the whole buffer at most 16384 × 16384 × 4
// = 1,073,741,824 bytes, which still fits the UINT size passed to CopyPixels.
constexpr UINT kMaxSide = 16384;

IWICImagingFactory* Factory() {
  // The static local is built once, on the first call. If CoCreateInstance fails, the null factory
  // is kept and creation is never retried.
  static const ComPtr<IWICImagingFactory> factory = [] {
    // S_FALSE or RPC_E_CHANGED_MODE: COM is already set up on this thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ComPtr<IWICImagingFactory> f;
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                     IID_IWICImagingFactory, f.PutVoid());
    return f;
  }();
  return factory.Get();
}

ComPtr<IWICBitmapSource> FirstFrameAsBgra(IWICImagingFactory* factory,
                                          std::span<const std::uint8_t> png) {
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICBitmapSource> bgra;
  // The stream only reads the memory it is given.
  BYTE* bytes = const_cast<BYTE*>(png.data());
  // The || chain stops at the first failed HRESULT, so no later step runs on a pointer that an
  // earlier step left null.
  if (FAILED(factory->CreateStream(stream.Put())) ||
      FAILED(stream->InitializeFromMemory(bytes, static_cast<DWORD>(png.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr,
                                              WICDecodeMetadataCacheOnDemand, decoder.Put())) ||
      FAILED(decoder->GetFrame(0, frame.Put())) ||
      FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), bgra.Put()))) {
    return {};
  }
  return bgra;
}

}  // namespace

std::optional<Image> DecodePng(std::span<const std::uint8_t> png) {
  IWICImagingFactory* factory = Factory();
  // InitializeFromMemory takes a DWORD size, so a block larger than 0xFFFFFFFF bytes would be
  // truncated by the cast.
  if (!factory || png.empty() || png.size() > 0xFFFFFFFFu) return std::nullopt;
  ComPtr<IWICBitmapSource> source = FirstFrameAsBgra(factory, png);
  UINT w = 0, h = 0;
  if (!source || FAILED(source->GetSize(&w, &h)) || w == 0 || h == 0 || w > kMaxSide ||
      h > kMaxSide) {
    return std::nullopt;
  }
  Image image{static_cast<int>(w), static_cast<int>(h), std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  // A null rectangle copies the whole image, with rows of w × 4 bytes and no padding.
  if (FAILED(source->CopyPixels(nullptr, w * 4, static_cast<UINT>(image.rgba.size()),
                                image.rgba.data()))) {
    return std::nullopt;
  }
  for (std::size_t at = 0; at < image.rgba.size(); at += 4) {
    std::swap(image.rgba[at], image.rgba[at + 2]);  // BGRA -> RGBA
  }
  return image;
}

}  // namespace quillmoor::win
