/*
 * Sorts failing HRESULTs into "not supported" and passing failures, and picks the matching wait
 * from the given intervals.
 */
#include "platform/win_dup_retry.h"

namespace quillmoor::platform {

bool DuplicationUnsupported(uint32_t hr) {
  return hr == kHrNotImplemented || hr == kHrNoInterface || hr == kHrDxgiUnsupported;
}

std::chrono::milliseconds DuplicationRetryDelay(uint32_t hr,
                                                const DuplicationRetryIntervals& intervals) {
  return DuplicationUnsupported(hr) ? intervals.unsupported : intervals.retry;
}

}  // namespace quillmoor::platform
