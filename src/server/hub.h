#pragma once
// Hub: the rendezvous logic of the server, free of I/O. Control connections
// register devices and hand their messages here; the hub answers through the
// Peer interface of the connections involved. One thread (the server's
// io_context); time is passed in.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/bytes.h"
#include "proto/msg.h"
#include "server/rate_limiter.h"
#include "server/session_table.h"
#include "server/store.h"

namespace quillmoor::server {

// What a device signs, followed by its secure channel's binding, to register.
inline constexpr std::string_view kRegisterContext = "quillmoor-register|";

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
  SessionTableOptions sessions;
  double connect_burst = 10;        // "connect" requests at once per device
  double connect_per_minute = 20;   // and their sustained rate
  // Each limit holds per key (source address, target device); the two "connect"
  // limits below are never tighter than the per-device one above:
  Rate connect_per_address{30, 60};    // all devices of one address together
  Rate incoming_per_target{10, 20};    // requests for one device, all requesters together
  Rate query_ids_per_device{64, 60};   // IDs asked about in "query"
  Rate query_ids_per_address{256, 240};
  Rate new_keys_per_address{10, 10};   // registrations of keys the server has not seen
  Rate ends_per_device{10, 10};        // "end" reports written
  size_t max_query_ids = 64;
  size_t max_name_bytes = 64;          // device names, as stored, shown and logged
  size_t max_path_bytes = 32;          // path labels of "end"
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
inline constexpr const char* kTargetBusy =
    "o computador procurado recebeu solicitações demais; aguarde um minuto";
inline constexpr const char* kQueryRateLimited = "muitas consultas; aguarde um minuto";
inline constexpr const char* kNewKeysLimited =
    "muitos registros novos deste endereço; tente novamente mais tarde";
inline constexpr const char* kQueryTooLarge = "consulta grande demais";
}  // namespace refusal

class Hub {
 public:
  using Time = std::chrono::steady_clock::time_point;

  Hub(Store& store, HubOptions options, std::function<Token()> new_token);

  // Handles the first message of a control connection from source address `ip`
  // whose secure channel has `binding`. On success returns the device ID, registers
  // `peer` under it (closing an older connection of the same device) and has sent
  // "welcome". On refusal returns the error text, which the caller sends as
  // "error" before closing.
  base::Result<std::string> Register(const std::shared_ptr<Peer>& peer, const proto::Msg& hello,
                                     base::ByteSpan binding, const std::string& ip, Time now,
                                     int64_t now_unix);

  // Handles a later message from the registered device `id`.
  void OnMessage(const std::string& id, const proto::Msg& m, Time now, int64_t now_unix);

  // Handles a UDP rendezvous datagram from `from` ("a.b.c.d:port").
  void OnRendezvous(base::ByteSpan datagram, const std::string& from, Time now);

  // The connection of `id` ended; forgets it unless a newer one replaced it.
  void Unregister(const std::string& id, const Peer* peer);

  // Relay admission for a join (token, role byte): the ID of the joining device,
  // or nullopt when refused.
  std::optional<std::string> AdmitRelay(const Token& token, uint8_t role, Time now);

  // `name` as the server keeps, shows and logs it.
  std::string CleanName(std::string_view name) const;

  // Drops expired tokens and idle rate-limit buckets.
  void Housekeeping(Time now);

  size_t online() const { return online_.size(); }

 private:
  struct Device {
    std::shared_ptr<Peer> peer;
    std::string name;
    std::string ip;
  };

  void OnConnect(const Device& from, const std::string& id, const proto::Msg& m, Time now);
  void OnQuery(const Device& from, const std::string& id, const proto::Msg& m, Time now);
  void OnEnd(const std::string& id, const proto::Msg& m, Time now, int64_t now_unix);
  void SendTo(const std::string& id, const proto::Msg& m);

  Store& store_;
  HubOptions options_;
  SessionTable sessions_;
  RateLimiter connect_per_device_, connect_per_address_, incoming_per_target_;
  RateLimiter query_per_device_, query_per_address_, new_keys_per_address_, ends_per_device_;
  std::unordered_map<std::string, Device> online_;
};

}  // namespace quillmoor::server
