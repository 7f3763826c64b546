#pragma once
// Hub: the rendezvous logic of the server, free of I/O. Control connections
// register devices and hand their messages here; the hub answers through the
// Peer interface of the connections involved. One thread (the server's
// io_context); time is passed in.

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/bytes.h"
#include "proto/msg.h"
#include "server/rate_limiter.h"
#include "server/session_table.h"
#include "server/store.h"

namespace quillmoor::server {

// One registered control connection as the hub sees it.
class Peer {
 public:
  virtual ~Peer() = default;
  // Queues `m` for sending; never blocks.
  virtual void Send(const proto::Msg& m) = 0;
  // Ends the connection (used when a newer connection of the same device arrives).
  virtual void Close() = 0;
};

struct HubOptions {
  std::chrono::seconds token_lifetime{120};
  double connect_burst = 10;        // "connect" requests at once per device
  double connect_per_minute = 20;   // and their sustained rate
  size_t max_query_ids = 64;
  std::string update_hash;          // offered update ("" = none)
  int64_t update_size = 0;
};

// Texts of the refusals the hub sends (shown to users).
namespace refusal {
inline constexpr const char* kNotHello = "registro esperado";
inline constexpr const char* kVersion = "versão incompatível do programa; atualize o Quillmoor";
inline constexpr const char* kBadKey = "chave do dispositivo inválida";
inline constexpr const char* kBadSignature = "assinatura do dispositivo inválida";
inline constexpr const char* kStore = "servidor indisponível; tente novamente";
inline constexpr const char* kInvalidId = "ID inválido";
inline constexpr const char* kUnknownId = "ID desconhecido";
inline constexpr const char* kOffline = "o computador procurado não está conectado";
inline constexpr const char* kSelf = "não é possível conectar ao próprio computador";
inline constexpr const char* kRateLimited = "muitas solicitações de conexão; aguarde um minuto";
inline constexpr const char* kQueryTooLarge = "consulta grande demais";
}  // namespace refusal

class Hub {
 public:
  using Time = std::chrono::steady_clock::time_point;

  Hub(Store& store, HubOptions options, std::function<Token()> new_token);

  // Handles the first message of a control connection whose secure channel has
  // `binding`. On success returns the device ID, registers `peer` under it (closing
  // an older connection of the same device) and has sent "welcome". On refusal
  // returns the error text, which the caller sends as "error" before closing.
  base::Result<std::string> Register(const std::shared_ptr<Peer>& peer, const proto::Msg& hello,
                                     base::ByteSpan binding, Time now, int64_t now_unix);

  // Handles a later message from the registered device `id`.
  void OnMessage(const std::string& id, const proto::Msg& m, Time now, int64_t now_unix);

  // Handles a UDP rendezvous datagram from `from` ("a.b.c.d:port").
  void OnRendezvous(base::ByteSpan datagram, const std::string& from, Time now);

  // The connection of `id` ended; forgets it unless a newer one replaced it.
  void Unregister(const std::string& id, const Peer* peer);

  // Relay admission for a join (token, role byte).
  bool AdmitRelay(const Token& token, uint8_t role, Time now);

  // Drops expired tokens and idle rate-limit buckets.
  void Housekeeping(Time now);

  size_t online() const { return online_.size(); }

 private:
  struct Device {
    std::shared_ptr<Peer> peer;
    std::string name;
  };

  void OnConnect(const std::string& id, const proto::Msg& m, Time now);
  void OnQuery(const std::string& id, const proto::Msg& m);
  void OnEnd(const std::string& id, const proto::Msg& m, int64_t now_unix);
  void SendTo(const std::string& id, const proto::Msg& m);
  std::string NameOf(const std::string& id);

  Store& store_;
  HubOptions options_;
  SessionTable sessions_;
  RateLimiter connect_limiter_;
  std::unordered_map<std::string, Device> online_;
};

}  // namespace quillmoor::server
