#include "proto/device_id.h"

namespace quillmoor::proto {

std::string NormalizeID(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

std::string FormatID(std::string_view s) {
  std::string id = NormalizeID(s);
  if (id.size() != 9) return id;
  return id.substr(0, 3) + ' ' + id.substr(3, 3) + ' ' + id.substr(6, 3);
}

}  // namespace quillmoor::proto
