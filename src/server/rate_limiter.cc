#include "server/rate_limiter.h"

#include <algorithm>

namespace quillmoor::server {

double RateLimiter::Refill(Bucket& b, Time now) const {
  const double elapsed = std::chrono::duration<double>(now - b.last).count();
  b.tokens = std::min(burst_, b.tokens + std::max(0.0, elapsed) * per_second_);
  b.last = now;
  return b.tokens;
}

bool RateLimiter::Allow(const std::string& key, Time now, double cost) {
  auto [it, inserted] = buckets_.try_emplace(key, Bucket{burst_, now});
  Bucket& b = it->second;
  if (Refill(b, now) < cost) return false;
  b.tokens -= cost;
  return true;
}

void RateLimiter::Prune(Time now) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    it = Refill(it->second, now) >= burst_ ? buckets_.erase(it) : std::next(it);
  }
}

}  // namespace quillmoor::server
