#pragma once
// Client: keeps this device registered with the rendezvous server and is the only
// way to reach it. Run holds the control connection (kind 'C', secure channel
// "control"), registers the device key, reconnects for ever with a back-off of 1 to
// 16 s, and routes the server's replies to the operations waiting for them.
//
// Threads: Run runs on a thread of its own for the life of the program. Query,
// RequestSession, ReportSessionEnd and DownloadUpdate may be called from any thread
// while Run runs. OnStatus, OnIncoming and OnUpdate are called on the client's
// threads (never under its lock); OnIncoming and OnUpdate each on a new thread,
// joined when the Client is destroyed. Fill the public fields before Run.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/chan.h"
#include "base/context.h"
#include "base/net.h"
#include "crypto/ed25519.h"
#include "proto/msg.h"
#include "secure/conn.h"

namespace quillmoor::client {

enum class Status { kConnecting = 0, kOnline = 1, kOffline = 2 };

// A peer asks for a session with this device.
struct Incoming {
  std::string Token;
  std::string From;
  std::string Name;
};

// No "status" reply to a query in time.
extern const base::Error ErrStatusUnknown;  // "status desconhecido"

// Time limits; the defaults are the protocol's, tests shorten them.
struct ClientOptions {
  base::Duration dial_timeout = std::chrono::seconds(10);
  base::Duration tcp_keepalive = std::chrono::seconds(30);
  base::Duration welcome_timeout = std::chrono::seconds(15);
  base::Duration ping_every = std::chrono::seconds(25);
  base::Duration read_timeout = std::chrono::seconds(80);
  base::Duration write_timeout = std::chrono::seconds(10);
  base::Duration connect_reply = std::chrono::seconds(15);
  base::Duration query_reply = std::chrono::seconds(4);
  base::Duration update_timeout = std::chrono::seconds(600);
  base::Duration backoff_min = std::chrono::seconds(1);
  base::Duration backoff_max = std::chrono::seconds(16);
  base::Duration long_attempt = std::chrono::seconds(30);
};

struct QueryResult {
  std::set<std::string> online;
  std::string name;
};

struct SessionOffer {
  std::string token;
  std::string name;
};

class Client {
 public:
  Client() = default;
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  std::string ServerAddr;
  crypto::Ed25519PublicKey ServerKey{};
  crypto::Ed25519PrivateKey DeviceKey{};
  std::string Name;
  bool ForceRelay = false;
  std::function<void(Status, const std::string&)> OnStatus;
  std::function<void(const Incoming&)> OnIncoming;
  std::string SelfHash;
  std::function<void(const std::string& hash, int64_t size)> OnUpdate;
  ClientOptions Options;

  // Runs until `ctx` ends. Reads QUILLMOOR_FORCE_RELAY ("1" sets ForceRelay).
  void Run(const base::ContextPtr& ctx);

  // The device ID last received ("" before the first registration).
  std::string ID() const;

  base::Result<QueryResult> Query(const base::ContextPtr& ctx, const std::vector<std::string>& ids);
  base::Result<SessionOffer> RequestSession(const base::ContextPtr& ctx, const std::string& id);
  // Fire and forget; the duration is reported in whole seconds, at least 1.
  void ReportSessionEnd(const std::string& token, base::Duration duration, const std::string& path);
  // Downloads the offered update into `write`, checking its size and SHA-256.
  base::Status DownloadUpdate(const base::ContextPtr& ctx, const std::string& hash, int64_t size,
                              const std::function<base::Status(base::ByteSpan)>& write);

  // For the direct path: "peer" messages for `token` are offered to the queue.
  std::shared_ptr<base::Chan<proto::Msg>> RegisterWaiter(const std::string& token);
  void DropWaiter(const std::string& token);

  // A TCP connection to the server whose first byte, `kind`, is written.
  base::Result<std::unique_ptr<base::TcpConn>> DialServer(const base::ContextPtr& ctx, char kind);

  // Sends one message on the control connection ("sem conexão com o servidor"
  // when not registered).
  base::Status Send(const proto::Msg& m);

  // Runs `fn` on a thread of the client's own, joined when the Client is destroyed.
  void Spawn(std::function<void()> fn);

  // The back-off after a failed attempt that lasted `attempt_length`: the wait to
  // do now and the back-off for the attempt after that.
  struct Backoff {
    base::Duration wait;
    base::Duration next;
  };
  static Backoff NextBackoff(base::Duration current, base::Duration attempt_length,
                             const ClientOptions& o);

  // The "secs" of a session-end report: whole seconds, fractions cut, at least 1.
  static int64_t ReportedSeconds(base::Duration d);

 private:
  using MsgChan = base::Chan<proto::Msg>;

  base::Status RunOnce(const base::ContextPtr& ctx);
  // The secure handshake with the server on a dialled connection; closes it on failure.
  base::Result<std::unique_ptr<secure::Conn>> Handshake(const base::ContextPtr& ctx,
                                                        std::unique_ptr<base::Stream> raw,
                                                        std::string_view label);
  base::Status Register(const std::shared_ptr<secure::Conn>& conn);
  base::Status ReadLoop(secure::Conn& conn);
  void Dispatch(const proto::Msg& m);
  void SetStatus(Status s, const std::string& text);

  mutable std::mutex mu_;
  std::shared_ptr<secure::Conn> conn_;  // the registered control connection
  std::string id_;
  Status status_ = Status::kConnecting;
  std::map<std::string, std::shared_ptr<MsgChan>> waiters_;
  std::map<std::string, std::shared_ptr<MsgChan>> conn_req_;
  std::shared_ptr<MsgChan> query_ch_;
  std::mutex query_mu_;
  std::mutex wmu_;
  struct Task {
    std::shared_ptr<std::atomic<bool>> done;  // set when its function has returned
    std::jthread thread;
  };
  std::mutex tasks_mu_;
  std::vector<Task> tasks_;
};

}  // namespace quillmoor::client
