// Fuzz target for RFC 3339 time texts read from the program's files. A parsed
// instant must print in UTC as text that parses back to the same instant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/time_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillmoor::base;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto t = ParseRFC3339(text)) {
    auto again = ParseRFC3339(FormatRFC3339UTC(*t));
    if (!again || *again != *t) std::abort();
  }
  return 0;
}
