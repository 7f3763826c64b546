// Fuzz target for the address texts that come from settings and the command line:
// NetAddr::Parse and SplitHostPort. A parsed address must print as text that
// parses back to the same address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quillmoor::base::NetAddr;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto a = NetAddr::Parse(text)) {
    auto again = NetAddr::Parse(a->ToString());
    if (!again || !(*again == *a)) std::abort();
  }
  if (auto hp = quillmoor::base::SplitHostPort(text)) {
    if (hp->host.size() >= text.size()) std::abort();
  }
  return 0;
}
