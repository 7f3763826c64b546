#pragma once
// RefusalLog: logs refused connections without letting a flood fill the disk. The
// first refusal from an address in an interval is logged at once; the others are
// counted and summarised in one line per address by Flush, which the server calls
// once per interval. Beyond `max_addresses` addresses in one interval, refusals
// are only counted together. One thread.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace quillmoor::server {

class RefusalLog {
 public:
  using Sink = std::function<void(std::string_view)>;
  RefusalLog(Sink sink, size_t max_addresses) : sink_(std::move(sink)), max_(max_addresses) {}

  void Note(const std::string& ip, std::string_view why);
  void Flush();

 private:
  struct Counted {
    std::string why;
    uint64_t count = 0;
  };
  void Emit(const std::string& line) const {
    if (sink_) sink_(line);
  }

  Sink sink_;
  size_t max_;
  std::map<std::string, Counted> interval_;
  uint64_t others_ = 0;
};

}  // namespace quillmoor::server
