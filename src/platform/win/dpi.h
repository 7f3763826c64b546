#pragma once
// DPI awareness of the process. Without it Windows scales a DPI-unaware process's
// view of a scaled display: monitor rectangles come out in scaled units while the
// desktop duplication delivers physical pixels, so capture and input disagree.

namespace quillmoor::platform::win {

enum class DpiAwareness { kUnaware, kSystem, kPerMonitor, kPerMonitorV2 };

// Makes the process DPI-aware as far as the system allows: per-monitor v2, else
// per-monitor (v1), else system-wide. Call first thing, before any window,
// monitor query or capture. A system that refuses a level (older Windows; Wine,
// which answers ERROR_INVALID_PARAMETER for v2) gets the next one; an awareness
// set earlier (a manifest, an earlier call) stays. Never fails: returns what the
// process reports afterwards. Main thread, once.
DpiAwareness MakeDpiAware();

// What the calling thread's process reports now.
DpiAwareness CurrentDpiAwareness();

}  // namespace quillmoor::platform::win
