#pragma once
// RateLimiter: a token bucket per key (device ID or source address). I/O-free, one
// thread, time passed in. Idle buckets are forgotten by Prune.

#include <chrono>
#include <string>
#include <unordered_map>

namespace quillmoor::server {

// `burst` events at once, refilled at `per_minute` events per minute.
struct Rate {
  double burst;
  double per_minute;
};

class RateLimiter {
 public:
  using Time = std::chrono::steady_clock::time_point;

  explicit RateLimiter(Rate rate) : burst_(rate.burst), per_second_(rate.per_minute / 60) {}

  // True when `key` may spend `cost` events now (and spends them), false when it
  // must wait.
  bool Allow(const std::string& key, Time now, double cost = 1);

  // Forgets buckets that have been full for a while.
  void Prune(Time now);

 private:
  struct Bucket {
    double tokens;
    Time last;
  };
  double Refill(Bucket& b, Time now) const;

  double burst_;
  double per_second_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace quillmoor::server
