#pragma once
// Test helpers: a Client running its Run loop on a thread of its own, and a
// recorder of what it reports.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"

namespace quillmoor::client {

using namespace std::chrono_literals;

// Records what a client reports through its callbacks.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<Status, std::string>> statuses;
  std::vector<Incoming> incoming;

  template <typename Pred>
  bool WaitFor(Pred pred, base::Duration limit = 10s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return pred(); });
  }
  bool WaitStatus(Status s, size_t after = 0) {
    return WaitFor([&] {
      for (size_t i = after; i < statuses.size(); ++i) {
        if (statuses[i].first == s) return true;
      }
      return false;
    });
  }
  std::string LastText() {
    std::lock_guard lock(mu);
    return statuses.empty() ? "" : statuses.back().second;
  }
};

// A client running its Run loop on a thread of its own.
class RunningClient {
 public:
  RunningClient(const std::string& addr, const crypto::Ed25519PublicKey& server_key,
                std::string name, std::function<void(ClientOptions&)> tune = {}) {
    client.ServerAddr = addr;
    client.ServerKey = server_key;
    client.DeviceKey = *crypto::Ed25519Generate();
    client.Name = std::move(name);
    client.Options.backoff_min = 100ms;
    client.Options.backoff_max = 400ms;
    if (tune) tune(client.Options);
    client.OnStatus = [this](Status s, const std::string& text) {
      std::lock_guard lock(rec.mu);
      rec.statuses.emplace_back(s, text);
      rec.cv.notify_all();
    };
    client.OnIncoming = [this](const Incoming& in) {
      std::lock_guard lock(rec.mu);
      rec.incoming.push_back(in);
      rec.cv.notify_all();
    };
    thread = std::jthread([this] { client.Run(ctx); });
  }
  ~RunningClient() {
    ctx->Cancel();
    if (thread.joinable()) thread.join();
  }

  // Declared before the client, so it outlives the client's tasks (OnIncoming
  // runs on them; the client joins them when destroyed).
  Recorder rec;
  Client client;
  base::ContextPtr ctx = base::Context::New();
  std::jthread thread;
};

}  // namespace quillmoor::client
