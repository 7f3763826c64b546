/*
 * Implements register and query on top of client::Client. Configure fills in the server address,
 * the server key and the device key from the program's settings. Register then runs the client in
 * the foreground until SIGINT or SIGTERM cancels its context, printing each status change. Query
 * runs the client on a thread, waits up to 20 seconds for a settled status, asks once about the
 * given IDs and cancels the client.
 */
#include "apps/quillmoor/rendezvous_cmds.h"

#include <csignal>
#include <cstdio>
#include <mutex>
#include <condition_variable>
#include <string>
#include <vector>

#include "app/config_dir.h"
#include "app/device_key.h"
#include "client/client.h"
#include "config/settings.h"
#include "proto/device_id.h"

namespace quillmoor::cli {
namespace {

using namespace std::chrono_literals;

// Assigned by Register before the handlers are installed. Until then a signal finds it null and
// does nothing.
base::ContextPtr g_interrupt;

void OnSignal(int) {
  if (g_interrupt) g_interrupt->Cancel();
}

// A client with the program's settings; prints the reason and returns false when
// they are unusable.
bool Configure(client::Client& c) {
  auto key = config::ServerKey();
  if (!key) {
    std::fprintf(stderr, "%s\n", key.error().Text().c_str());
    return false;
  }
  auto device = app::LoadDeviceKey(app::ConfigDir());
  if (!device) {
    std::fprintf(stderr, "%s\n", device.error().Text().c_str());
    return false;
  }
  c.ServerAddr = config::Server();
  std::copy(key->begin(), key->end(), c.ServerKey.begin());
  c.DeviceKey = *device;
  c.Name = "quillmoor-cli";
  return true;
}

const char* StatusName(client::Status s) {
  switch (s) {
    case client::Status::kConnecting: return "conectando";
    case client::Status::kOnline: return "online";
    case client::Status::kOffline: return "offline";
  }
  return "?";
}

}  // namespace

int Register(int, char**) {
  client::Client c;
  if (!Configure(c)) return 1;
  g_interrupt = base::Context::New();
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // When the status is online, the text carries this computer's ID, which is printed formatted.
  // Other statuses print their name and the reason, if there is one. The flush keeps output
  // visible when stdout is a pipe.
  c.OnStatus = [](client::Status s, const std::string& text) {
    if (s == client::Status::kOnline) {
      std::printf("online: ID %s\n", proto::FormatID(text).c_str());
    } else {
      std::printf("%s%s%s\n", StatusName(s), text.empty() ? "" : ": ", text.c_str());
    }
    std::fflush(stdout);
  };
  std::printf("servidor %s\n", c.ServerAddr.c_str());
  c.Run(g_interrupt);
  return 0;
}

int Query(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: quillmoor query ID [ID...]\n");
    return 2;
  }
  std::vector<std::string> ids(argv + 1, argv + argc);
  client::Client c;
  if (!Configure(c)) return 1;
  std::mutex mu;
  std::condition_variable cv;
  std::optional<client::Status> status;
  std::string text;
  c.OnStatus = [&](client::Status s, const std::string& t) {
    std::lock_guard lock(mu);
    status = s;
    text = t;
    cv.notify_all();
  };
  auto ctx = base::Context::New();
  std::jthread runner([&] { c.Run(ctx); });
  {
    std::unique_lock lock(mu);
    // The wait ends at the first status other than kConnecting. A timeout leaves status empty or
    // still connecting, and the check below treats both as failure.
    cv.wait_for(lock, 20s, [&] { return status && *status != client::Status::kConnecting; });
    if (status != client::Status::kOnline) {
      std::fprintf(stderr, "sem conexão com o servidor%s%s\n", text.empty() ? "" : ": ", text.c_str());
      // The jthread joins when it goes out of scope on return, so the context must be cancelled
      // first or Run would keep this return from completing.
      ctx->Cancel();
      return 1;
    }
  }
  auto result = c.Query(ctx, ids);
  ctx->Cancel();
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().Text().c_str());
    return 1;
  }
  for (const std::string& id : ids) {
    // IDs are looked up and printed in normalized form, not as typed.
    const std::string n = proto::NormalizeID(id);
    std::printf("%s %s\n", proto::FormatID(n).c_str(), result->online.contains(n) ? "online" : "offline");
  }
  if (!result->name.empty()) std::printf("nome: %s\n", result->name.c_str());
  return 0;
}

}  // namespace quillmoor::cli
