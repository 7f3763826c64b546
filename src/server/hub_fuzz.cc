// The server's handling of what devices send, without sockets: a script of
// control messages (as their JSON text), rendezvous datagrams, relay joins,
// disconnections and the passing of time, read from the fuzz input, driven
// through the Hub. Nothing may crash, and every message the server sends must
// come out of its JSON text unchanged (a client decodes it).
//
// Input: records of [op][length, 2 bytes little-endian][payload]. Two devices are
// registered before the script starts; op bits 3-7 pick the device that acts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "crypto/ed25519.h"
#include "proto/msg.h"
#include "server/hub.h"
#include "server/testing/hello.h"

namespace {

using namespace quillmoor;
using proto::Msg;

class MemStore : public server::Store {
 public:
  base::Result<std::string> Register(std::string_view pub, std::string_view name,
                                     int64_t) override {
    auto [it, fresh] = ids_.try_emplace(std::string(pub));
    if (fresh) it->second = std::to_string(100000000 + ids_.size());
    names_[it->second] = std::string(name);
    return it->second;
  }
  base::Result<std::optional<std::string>> IdOf(std::string_view pub) override {
    auto it = ids_.find(std::string(pub));
    if (it == ids_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  base::Status Touch(std::string_view, int64_t) override { return {}; }
  base::Result<std::optional<std::string>> NameOf(std::string_view id) override {
    auto it = names_.find(std::string(id));
    if (it == names_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  base::Status RecordSession(const server::SessionRecord&) override { return {}; }
  base::Status Flush() override { return {}; }

 private:
  std::map<std::string, std::string> ids_;
  std::map<std::string, std::string> names_;
};

class CheckingPeer : public server::Peer {
 public:
  void Send(const Msg& m) override {
    auto back = proto::DecodeMsg(proto::EncodeMsg(m));
    if (!back || !(*back == m)) __builtin_trap();
  }
  void Close() override { closed = true; }
  bool closed = false;
};

const base::Bytes kBinding(32, 0x5a);

// A valid hello of the device with key seed `seed`.
Msg ValidHello(uint8_t seed, const char* name) {
  crypto::Ed25519Seed s{};
  s[0] = seed;
  Msg m = server::testing::SignedHello(crypto::Ed25519FromSeed(s).value(), kBinding, name);
  m.Hash = "old";
  return m;
}

struct Device {
  std::string id;
  std::shared_ptr<CheckingPeer> peer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Msg hellos[2] = {ValidHello(1, "Alpha"), ValidHello(2, "Beta")};
  MemStore store;
  uint8_t issued = 0;
  server::Hub hub(store, {.max_query_ids = 8, .update_hash = "new", .update_size = 5}, [&] {
    server::Token t{};
    t[0] = ++issued;  // tokens 01000..., 02000..., as a script can name them
    return t;
  });
  server::Hub::Time now{std::chrono::seconds(1000)};
  int64_t unix_now = 1700000000;
  std::vector<Device> devices;
  for (const Msg& hello : hellos) {
    auto peer = std::make_shared<CheckingPeer>();
    auto id = hub.Register(peer, hello, kBinding, "127.0.0.1", now, unix_now);
    if (!id) __builtin_trap();
    devices.push_back({*id, peer});
  }

  size_t at = 0;
  for (int steps = 0; steps < 64 && at + 3 <= size; ++steps) {
    const uint8_t op = data[at];
    const size_t len = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
    const base::ByteSpan payload(data + at + 3, len);
    at += 3 + len;
    Device& who = devices[(op >> 3) % devices.size()];
    switch (op & 7) {
      case 0: {  // a new connection's first message
        auto hello = proto::DecodeMsg(base::AsChars(payload));
        if (!hello) break;
        auto peer = std::make_shared<CheckingPeer>();
        const std::string ip = "127.0.1." + std::to_string(op >> 3);
        if (auto id = hub.Register(peer, *hello, kBinding, ip, now, unix_now)) {
          devices.push_back({*id, peer});
        }
        break;
      }
      case 1: {  // a registered device's message
        if (auto m = proto::DecodeMsg(base::AsChars(payload))) {
          hub.OnMessage(who.id, *m, now, unix_now);
        }
        break;
      }
      case 2: {  // a UDP datagram from the device's address
        hub.OnRendezvous(payload, "127.0.0.1:" + std::to_string(4000 + (op >> 3)), now);
        break;
      }
      case 3: {  // a rendezvous datagram for token n: "MDP1", 1, token, role, locals
        if (len < 2) break;
        base::Bytes d = {'M', 'D', 'P', '1', 1, payload[0]};
        d.resize(6 + 15, 0);
        d.push_back(payload[1]);
        d.insert(d.end(), payload.begin() + 2, payload.end());
        hub.OnRendezvous(d, "127.0.0.1:" + std::to_string(5000 + (op >> 3)), now);
        break;
      }
      case 4: {  // a relay join: 16 token bytes, role
        if (len < 17) break;
        server::Token t;
        std::copy_n(payload.begin(), 16, t.begin());
        (void)hub.AdmitRelay(t, payload[16], now);
        break;
      }
      case 5: {  // time passes
        now += std::chrono::seconds(len ? payload[0] : 1);
        unix_now += len ? payload[0] : 1;
        hub.Housekeeping(now);
        break;
      }
      case 6:  // the device's connection ends
        hub.Unregister(who.id, who.peer.get());
        break;
      case 7: {  // one of the first two devices connects again
        const size_t i = (op >> 3) % 2;
        auto peer = std::make_shared<CheckingPeer>();
        auto id = hub.Register(peer, hellos[i], kBinding, "127.0.0.1", now, unix_now);
        if (!id || *id != devices[i].id) __builtin_trap();
        devices[i].peer = peer;
        break;
      }
    }
  }
  return 0;
}
