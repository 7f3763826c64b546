// nat_peer: one end of a session for the NAT tests, run inside a network
// namespace. Prints "ID <id>" once registered and "PATH <label>" once the session
// carried data both ways.
//
//   nat_peer host SERVER KEY PASSWORD       accepts one session
//   nat_peer view SERVER KEY ID PASSWORD    dials the host

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "client/establish.h"
#include "secure/derive.h"

namespace {

using namespace quillmoor;
using namespace std::chrono_literals;

// Writes the ERROR line to stdout and flushes at once, so a parent reading the pipe sees it before
// exit; returns exit status 1.
int Fail(const std::string& why) {
  std::printf("ERROR %s\n", why.c_str());
  std::fflush(stdout);
  return 1;
}

// mu and cv guard online and incoming, which the client's callbacks set from the runner thread
// while the main thread waits on cv.
struct Peer {
  client::Client client;
  base::ContextPtr ctx = base::Context::New();
  std::mutex mu;
  std::condition_variable cv;
  bool online = false;
  std::optional<client::Incoming> incoming;
  std::jthread runner;

  bool Start(const std::string& server, const std::string& key_text) {
    base::Bytes key;
    // The server key must decode from base64 to exactly 32 bytes; any other length fails Start
    // before the client runs.
    if (!base::Base64Decode(key_text, key) || key.size() != 32) return false;
    std::copy(key.begin(), key.end(), client.ServerKey.begin());
    client.ServerAddr = server;
    client.DeviceKey = *crypto::Ed25519Generate();
    client.Name = "nat-peer";
    client.OnStatus = [this](client::Status s, const std::string&) {
      std::lock_guard lock(mu);
      // online follows the latest status, so a status other than kOnline clears it again.
      online = s == client::Status::kOnline;
      cv.notify_all();
    };
    client.OnIncoming = [this](const client::Incoming& in) {
      std::lock_guard lock(mu);
      // Only one request is kept; a later request overwrites an earlier one that has not been read
      // yet.
      incoming = in;
      cv.notify_all();
    };
    runner = std::jthread([this] { client.Run(ctx); });
    std::unique_lock lock(mu);
    // Returns false if the client is not online within 20 seconds; the runner thread keeps going
    // and is stopped by the destructor.
    return cv.wait_for(lock, 20s, [&] { return online; });
  }
  ~Peer() {
    // Cancelling ends client.Run. runner is declared last, so it is destroyed and joined first,
    // while client and ctx still exist.
    ctx->Cancel();
  }
};

// One 20-second deadline covers both directions. The viewer sends first and the host reads first,
// so neither side blocks on the other; the reply must match expect exactly.
bool Exchange(base::Stream& s, std::string_view send, std::string_view expect, bool send_first) {
  std::string got(expect.size(), '\0');
  s.SetDeadline(base::After(20s));
  auto do_send = [&] { return static_cast<bool>(base::WriteAll(s, base::AsBytes(send))); };
  auto do_read = [&] {
    return base::ReadFull(s, {reinterpret_cast<uint8_t*>(got.data()), got.size()}) && got == expect;
  };
  return send_first ? do_send() && do_read() : do_read() && do_send();
}

int Host(Peer& p, const std::string& password) {
  std::printf("ID %s\n", p.client.ID().c_str());
  std::fflush(stdout);
  client::Incoming in;
  {
    std::unique_lock lock(p.mu);
    // Waits at most 60 seconds for the viewer's request before giving up.
    if (!p.cv.wait_for(lock, 60s, [&] { return p.incoming.has_value(); })) return Fail("no request");
    in = *p.incoming;
  }
  secure::Config cfg;
  cfg.PSK = secure::DerivePSK(password, p.client.ID());
  auto s = client::Accept(p.client, p.ctx, in, cfg);
  if (!s) return Fail(s.error().Text());
  if (!Exchange(*s->Conn, "world", "hello", false)) return Fail("exchange");
  std::printf("PATH %s\n", s->Path.c_str());
  std::fflush(stdout);
  std::this_thread::sleep_for(500ms);  // let the last bytes reach the viewer
  return 0;
}

int View(Peer& p, const std::string& id, const std::string& password) {
  auto s = client::Dial(p.client, p.ctx, id, password);
  if (!s) return Fail(s.error().Text());
  if (!Exchange(*s->Conn, "hello", "world", true)) return Fail("exchange");
  std::printf("PATH %s\n", s->Path.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // The host needs five arguments and the viewer six, counting the program name; anything else
  // prints usage and exits with 2.
  if (!((mode == "host" && argc == 5) || (mode == "view" && argc == 6))) {
    std::fprintf(stderr, "usage: nat_peer host SERVER KEY PASSWORD | view SERVER KEY ID PASSWORD\n");
    return 2;
  }
  Peer p;
  if (!p.Start(argv[2], argv[3])) return Fail("not registered");
  return mode == "host" ? Host(p, argv[4]) : View(p, argv[4], argv[5]);
}
