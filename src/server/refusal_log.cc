#include "server/refusal_log.h"

namespace quillmoor::server {

void RefusalLog::Note(const std::string& ip, std::string_view why) {
  auto it = interval_.find(ip);
  if (it == interval_.end()) {
    if (interval_.size() >= max_) {
      ++others_;
      return;
    }
    interval_.emplace(ip, Counted{std::string(why), 1});
    Emit("conexão recusada de " + ip + ": " + std::string(why));
    return;
  }
  ++it->second.count;
}

void RefusalLog::Flush() {
  for (const auto& [ip, c] : interval_) {
    if (c.count > 1) {
      Emit("mais " + std::to_string(c.count - 1) + " conexões recusadas de " + ip + " (" + c.why + ")");
    }
  }
  if (others_ > 0) {
    Emit("mais " + std::to_string(others_) + " conexões recusadas de outros endereços");
  }
  interval_.clear();
  others_ = 0;
}

}  // namespace quillmoor::server
