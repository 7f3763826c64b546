#pragma once
// The machine's 1, 5 and 15 minute load averages, for printing beside a figure.
// Under Wine the Unix root is the drive Z:.

#include <fstream>
#include <string>

namespace quillmoor::bench {

inline std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  if (!f) f.open("Z:/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace quillmoor::bench
