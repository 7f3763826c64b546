#pragma once
// When a Windows screen capturer that fell back to GDI tries to open the desktop
// duplication again. Most failures pass (another program holds the duplication,
// access is denied on the secure desktop, the monitor is rotated or was unplugged
// for a moment): those are retried at the short interval. A few say that this
// system cannot duplicate the desktop at all, and each attempt costs a visible
// stall in the picture (about 0.4 s under Wine): those wait the long interval.
// Pure, with HRESULTs as plain 32-bit values; built on every platform.

#include <chrono>
#include <cstdint>

namespace quillmoor::platform {

inline constexpr uint32_t kHrNotImplemented = 0x80004001;   // E_NOTIMPL
inline constexpr uint32_t kHrNoInterface = 0x80004002;      // E_NOINTERFACE
inline constexpr uint32_t kHrDxgiUnsupported = 0x887A0004;  // DXGI_ERROR_UNSUPPORTED

// True for the failures that mean "not supported here": E_NOTIMPL (the graphics
// stack has no duplication, as under Wine), E_NOINTERFACE (no IDXGIOutput1: a
// Windows without duplication), DXGI_ERROR_UNSUPPORTED (the adapter, driver or
// desktop mode does not allow it; only a mode change or a desktop switch may
// change that).
bool DuplicationUnsupported(uint32_t hr);

struct DuplicationRetryIntervals {
  std::chrono::milliseconds retry{5000};         // after a failure that may pass
  std::chrono::milliseconds unsupported{300000};  // after a "not supported" failure
};

// The least time between a failed attempt and the next one. `hr` is the failing
// result of the step that failed, or 0 when the failure was not a failing call
// (no matching output, a rotated monitor).
std::chrono::milliseconds DuplicationRetryDelay(uint32_t hr,
                                                const DuplicationRetryIntervals& intervals);

}  // namespace quillmoor::platform
