#include "platform/win/duplication.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/win/wide.h"

namespace quillmoor::platform::win {

using base::win::ComPtr;

namespace {

struct Matched {
  ComPtr<IDXGIAdapter1> adapter;
  ComPtr<IDXGIOutput> output;
};

bool OutputMatches(IDXGIOutput* out, const Screen& s, DXGI_MODE_ROTATION* rotation) {
  DXGI_OUTPUT_DESC d{};
  if (FAILED(out->GetDesc(&d))) return false;
  *rotation = d.Rotation;
  const std::wstring name(d.DeviceName, wcsnlen(d.DeviceName, 32));
  return (!s.Name.empty() && base::win::Narrow(name) == s.Name) ||
         (d.DesktopCoordinates.left == s.X && d.DesktopCoordinates.top == s.Y);
}

// The first adapter output showing `s`; every other one is released at once.
std::optional<Matched> FindOutput(IDXGIFactory1* factory, const Screen& s,
                                  DXGI_MODE_ROTATION* rotation) {
  for (UINT a = 0;; ++a) {
    ComPtr<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(a, adapter.Put()))) return std::nullopt;
    for (UINT o = 0;; ++o) {
      ComPtr<IDXGIOutput> output;
      if (FAILED(adapter->EnumOutputs(o, output.Put()))) break;
      if (OutputMatches(output.Get(), s, rotation)) {
        return Matched{std::move(adapter), std::move(output)};
      }
    }
  }
}

// The CPU-readable copy target; null with `*hr` set when it cannot be made.
ComPtr<ID3D11Texture2D> MakeStaging(ID3D11Device* device, int w, int h, HRESULT* hr) {
  D3D11_TEXTURE2D_DESC td{};
  td.Width = static_cast<UINT>(w);
  td.Height = static_cast<UINT>(h);
  td.MipLevels = 1;
  td.ArraySize = 1;
  td.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  td.SampleDesc.Count = 1;
  td.Usage = D3D11_USAGE_STAGING;
  td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ComPtr<ID3D11Texture2D> tex;
  *hr = device->CreateTexture2D(&td, nullptr, tex.Put());
  if (FAILED(*hr)) return {};
  return tex;
}

codec::Rect Normalised(const RECT& r) {
  return {std::min<int>(r.left, r.right), std::min<int>(r.top, r.bottom),
          std::max<int>(r.left, r.right), std::max<int>(r.top, r.bottom)};
}

}  // namespace

std::string HexResult(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%#lx", static_cast<unsigned long>(hr));
  return buf;
}

base::Result<std::unique_ptr<Duplication>> Duplication::Open(const Screen& s,
                                                             HRESULT* failed_hr) {
  HRESULT ignored = S_OK;
  HRESULT& failed = failed_hr ? *failed_hr : ignored;
  failed = S_OK;
  auto fail = [&failed](const char* step, HRESULT hr) {
    failed = hr;
    return base::Fail(std::string(step) + ": " + HexResult(hr));
  };
  ComPtr<IDXGIFactory1> factory;
  HRESULT hr = CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.PutVoid());
  if (FAILED(hr)) return fail("CreateDXGIFactory1", hr);
  DXGI_MODE_ROTATION rotation = DXGI_MODE_ROTATION_UNSPECIFIED;
  auto found = FindOutput(factory.Get(), s, &rotation);
  if (!found) return base::Fail("saída DXGI não encontrada");

  std::unique_ptr<Duplication> d(new Duplication);
  hr = D3D11CreateDevice(found->adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                         D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                         d->device_.Put(), nullptr, d->ctx_.Put());
  if (FAILED(hr)) return fail("D3D11CreateDevice", hr);
  ComPtr<IDXGIOutput1> output1;
  hr = found->output->QueryInterface(__uuidof(IDXGIOutput1), output1.PutVoid());
  if (FAILED(hr)) return fail("IDXGIOutput1", hr);
  hr = output1->DuplicateOutput(d->device_.Get(), d->dup_.Put());
  if (FAILED(hr)) return fail("DuplicateOutput", hr);

  DXGI_OUTDUPL_DESC desc{};
  d->dup_->GetDesc(&desc);
  d->w_ = static_cast<int>(desc.ModeDesc.Width);
  d->h_ = static_cast<int>(desc.ModeDesc.Height);
  if (rotation == DXGI_MODE_ROTATION_ROTATE90 || rotation == DXGI_MODE_ROTATION_ROTATE270) {
    return base::Fail("monitor rotacionado: usando GDI");
  }
  d->staging_ = MakeStaging(d->device_.Get(), d->w_, d->h_, &failed);
  if (!d->staging_) return fail("CreateTexture2D", failed);
  return d;
}

Duplication::Outcome Duplication::Capture(std::chrono::milliseconds wait, bool full,
                                          std::vector<uint8_t>& pix,
                                          std::optional<std::vector<codec::Rect>>& dirty) {
  DXGI_OUTDUPL_FRAME_INFO info{};
  ComPtr<IDXGIResource> res;
  const HRESULT hr =
      dup_->AcquireNextFrame(static_cast<UINT>(std::max<long long>(0, wait.count())), &info,
                             res.Put());
  if (hr == DXGI_ERROR_WAIT_TIMEOUT) return Outcome::kTimeout;
  if (FAILED(hr)) return Outcome::kLost;
  // The frame goes back to the duplication on every way out.
  struct Releaser {
    IDXGIOutputDuplication* dup;
    ~Releaser() { dup->ReleaseFrame(); }
  } releaser{dup_.Get()};

  if (info.LastPresentTime.QuadPart == 0 && !full) return Outcome::kNoChange;
  std::vector<codec::Rect> rects;
  if (!full) {
    if (info.TotalMetadataBufferSize == 0) return Outcome::kNoChange;
    full = !CollectRects(info, rects);
  }
  if (!CopyOut(res.Get(), full, rects, pix)) return Outcome::kLost;
  if (full) {
    dirty.reset();
  } else {
    dirty = std::move(rects);
  }
  return Outcome::kPicture;
}

// Move destinations first, then dirty rectangles, each normalised. False when
// either list cannot be read (a complete picture is needed then).
bool Duplication::CollectRects(const DXGI_OUTDUPL_FRAME_INFO& info,
                               std::vector<codec::Rect>& rects) {
  if (meta_.size() < info.TotalMetadataBufferSize) meta_.resize(info.TotalMetadataBufferSize);
  const UINT size = static_cast<UINT>(meta_.size());
  UINT used = 0;
  if (FAILED(dup_->GetFrameMoveRects(size, reinterpret_cast<DXGI_OUTDUPL_MOVE_RECT*>(meta_.data()),
                                     &used))) {
    return false;
  }
  const auto* moves = reinterpret_cast<const DXGI_OUTDUPL_MOVE_RECT*>(meta_.data());
  for (UINT i = 0; i < used / sizeof(DXGI_OUTDUPL_MOVE_RECT); ++i) {
    rects.push_back(Normalised(moves[i].DestinationRect));
  }
  if (FAILED(dup_->GetFrameDirtyRects(size, reinterpret_cast<RECT*>(meta_.data()), &used))) {
    return false;
  }
  const auto* dirty = reinterpret_cast<const RECT*>(meta_.data());
  for (UINT i = 0; i < used / sizeof(RECT); ++i) rects.push_back(Normalised(dirty[i]));
  return true;
}

bool Duplication::CopyOut(IDXGIResource* res, bool full, const std::vector<codec::Rect>& rects,
                          std::vector<uint8_t>& pix) {
  ComPtr<ID3D11Texture2D> tex;
  if (FAILED(res->QueryInterface(__uuidof(ID3D11Texture2D), tex.PutVoid()))) return false;
  ctx_->CopyResource(staging_.Get(), tex.Get());
  tex.Reset();
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(ctx_->Map(staging_.Get(), 0, D3D11_MAP_READ, 0, &m))) return false;
  const auto* src = static_cast<const uint8_t*>(m.pData);
  const std::size_t row = std::size_t(w_) * 4;
  if (full) {
    for (int y = 0; y < h_; ++y) std::memcpy(&pix[y * row], src + std::size_t(y) * m.RowPitch, row);
  } else {
    for (const codec::Rect& r : rects) {
      const int x0 = std::clamp(r.min_x, 0, w_), x1 = std::clamp(r.max_x, 0, w_);
      const int y0 = std::clamp(r.min_y, 0, h_), y1 = std::clamp(r.max_y, 0, h_);
      if (x0 >= x1) continue;
      for (int y = y0; y < y1; ++y) {
        std::memcpy(&pix[y * row + x0 * 4], src + std::size_t(y) * m.RowPitch + x0 * 4,
                    std::size_t(x1 - x0) * 4);
      }
    }
  }
  ctx_->Unmap(staging_.Get(), 0);
  return true;
}

}  // namespace quillmoor::platform::win
