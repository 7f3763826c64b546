#pragma once
// App: the one application object of a running program.
//
// It owns the rendezvous client, holds the session password, decides every
// incoming session request (password, lock-out after wrong passwords, trust after
// a reboot, the unattended password, the local user's consent, a session already
// running), serves the accepted one, and on the technician's side turns a partner
// ID and password into a connection that has the partner's consent. Everything it
// tells the user goes out through Events.
//
// Threads: New and Start on the program's main thread. Every other method may be
// called from any thread. Events run on the App's background tasks (never under
// its lock). Destroying the App cancels what it runs (the client, any host session,
// any pending request) and joins all of it.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/lockout.h"
#include "app/resume.h"
#include "app/update.h"
#include "base/bytes.h"
#include "base/context.h"
#include "base/error.h"
#include "client/client.h"
#include "client/establish.h"
#include "platform/platform.h"
#include "session/host.h"

namespace quillmoor::app {

extern const base::Error ErrBusy;       // "o computador já está em outra sessão"
extern const base::Error ErrRefused;    // "o cliente recusou o acesso"
extern const base::Error ErrNoConsent;  // "o cliente não respondeu ao pedido de acesso"

// The byte the host writes first on an authenticated session connection.
enum class Consent : uint8_t { kRefused = 0, kAllowed = 1, kBusy = 2 };

// What the user interface learns of an incoming session.
struct HostSession {
  std::string Peer;  // the requesting device ID as the server sent it
  std::string Name;  // the requesting device's name
  std::string Path;  // the connection path label
};

// Callbacks into the user interface; any may be absent.
struct Events {
  std::function<void(client::Status, const std::string& text)> OnStatus;
  std::function<void(const HostSession&)> OnHostStart;
  std::function<void(const std::string& reason)> OnHostEnd;
  // A request failed with the wrong password; `locked` when it started a lock-out.
  std::function<void(const std::string& from, bool locked)> OnAuthFail;
  // Blocks until the local user answers; true allows. Absent: every request is allowed.
  std::function<bool(const HostSession&)> OnAsk;
  std::function<void(const std::string& text)> OnChat;
  std::function<base::Status(bool on)> OnPrivacy;
  // A file arriving from the technician; the last call says whether it arrived
  // whole (kReceived) or not (kFailed).
  session::TransferFn OnTransfer;
  std::function<void()> OnUpdateReady;
};

// Time limits and places; the defaults are the product's, tests change them.
struct AppTuning {
  base::Duration consent_wait = base::seconds(75);   // viewer: waiting for the byte
  base::Duration consent_write = base::seconds(10);  // host: writing it
  base::Duration busy_write = base::seconds(5);
  base::Duration busy_linger = base::milliseconds(200);
  // Incoming requests being established at once (relay, direct path, handshake);
  // further ones are dropped on arrival until one of these ends.
  int max_establishing = 8;
  std::chrono::seconds resume_trust = kResumeTrust;
  // The arguments the restart after a remote reboot starts the executable with;
  // a program whose command line differs from the window program's sets its own.
  std::string resume_args = kResumeArg;
  base::Duration update_timeout = base::seconds(600);
  UpdateOrigin update_origin = BuiltinOrigin();  // what an offered image must carry
  LockoutPolicy lockout;
  client::ClientOptions client;
  client::EstablishOptions establish;
  session::HostTuning host;
  std::string dir;  // configuration folder; empty: ConfigDir()
  std::string exe;  // the program's executable (UTF-8); empty: the running one
};

class App {
 public:
  // Loads the device key and the server settings, builds the client, removes
  // leftovers of an update, makes a password and restores a resume state. Fails
  // only when the device key or the server key is unusable.
  static base::Result<std::unique_ptr<App>> New(Events events, platform::Host platform,
                                                AppTuning tuning = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The process has administrator rights; set before Start.
  bool Elevated = false;

  // Starts the client's connection task; returns at once. Ends with `ctx` or the App.
  void Start(const base::ContextPtr& ctx);

  std::string NewPassword();
  std::string Password() const;
  bool Busy() const;
  // Incoming requests now being established (at most AppTuning::max_establishing).
  int Establishing() const;
  // A chat line to the technician of the running host session; nothing otherwise.
  void SendChat(const std::string& text);
  // Ends the running host session, if any.
  void EndHostSession();

  // Technician side: connects to `id` and waits for the partner's consent.
  // `on_waiting` runs once the partner is authenticated and asked. Errors: those of
  // establishment (wrong password, lock-out, ...), ErrNoConsent, ErrBusy, ErrRefused.
  base::Result<client::Session> Connect(const base::ContextPtr& ctx, const std::string& id,
                                        const std::string& password,
                                        const std::function<void()>& on_waiting = {});

  // Viewer windows of this process; an update waits until the last one closes.
  void ViewerOpened();
  void ViewerClosed();

  // Before a reboot the technician `tech` asked for: keeps the password and trusts
  // `tech` once after the restart (see resume.h).
  base::Status PrepareReboot(const std::string& tech);

  client::Client& Client() { return client_; }
  bool Machine() const { return machine_; }
  // A valid resume state was loaded by New.
  bool Resumed() const { return resumed_; }
  const std::string& Dir() const { return dir_; }

 private:
  struct PendingUpdate {
    std::string hash;
    int64_t size = 0;
    bool running = false;
    bool done = false;
  };

  App(Events events, platform::Host platform, AppTuning tuning, std::string dir);

  base::Bytes CurrentPSK();
  std::optional<base::Bytes> UnattendedPSK();
  secure::Config HandshakeConfig();
  bool Locked() const;
  bool RecordFailure();
  bool Trusted(const std::string& id);
  void LoadResume();
  void RemoveResumeEntry();

  void HandleIncoming(const client::Incoming& in);
  // client::Accept for `in` when fewer than max_establishing requests are being
  // established; fails at once otherwise.
  base::Result<client::Session> AcceptCounted(const client::Incoming& in);
  void RefuseBusy(const client::Incoming& in);
  // The part of HandleIncoming after `active` is set; returns the connection
  // when it is still to be closed (the request was refused).
  std::unique_ptr<secure::Conn> RunAccepted(const client::Incoming& in, client::Session sess,
                   const base::ContextPtr& session_ctx);
  session::HostOptions HostOptionsFor(const std::string& from);
  // Marks the host free unless another session has become active since.
  void ReleaseHost(const base::ContextPtr& session_ctx);
  void FinishHostSession(const base::ContextPtr& session_ctx);

  void OnUpdate(const std::string& hash, int64_t size);
  void MaybeApplyUpdate();
  std::filesystem::path ExePath() const;

  const Events events_;
  const platform::Host platform_;
  const AppTuning tuning_;
  const bool machine_;
  const std::string dir_;
  std::atomic<bool> resumed_{false};
  const base::ContextPtr life_ = base::Context::New();  // ends in the destructor

  mutable std::mutex mu_;  // guards the fields below
  std::shared_ptr<session::Host> host_;
  int viewers_ = 0;
  std::optional<PendingUpdate> update_;
  std::string password_;
  std::string trust_tech_;
  WallTime trust_until_{};
  std::string ukey_;
  base::Bytes upsk_;
  std::string psk_for_;
  base::Bytes psk_;
  Lockout lockout_;
  base::ContextPtr active_;  // the running host session's context; null when idle
  int establishing_ = 0;     // requests inside AcceptCounted

  std::mutex autostart_mu_;    // one change of the resume entry at a time
  std::jthread housekeeping_;  // removes a used resume entry off the caller's thread
  std::jthread run_;
  // Last, so it is destroyed first: its destructor joins the request tasks, which
  // use every member above.
  client::Client client_;
};

}  // namespace quillmoor::app
