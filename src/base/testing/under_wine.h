#pragma once
// For tests that meet a known difference between Wine and Windows.

namespace quillmoor::base::testing {

// True when this Windows program runs under Wine; false on Windows and elsewhere.
bool UnderWine();

}  // namespace quillmoor::base::testing
