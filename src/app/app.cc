/*
 * Builds and runs the program's single application object. New loads the device key and server
 * key, wires the rendezvous client's callbacks back into the App, then makes a fresh password and
 * restores any resume state. Handshake keys are derived from the device ID and a password, and
 * cached under mu_ keyed by both, so a change of either forces a new derivation. A resume file
 * written before a reboot keeps the password and trusts one technician once, until its deadline.
 * Offered updates wait in update_ and run on a client task only while no host session is active
 * and no viewer window is open.
 */
#include "app/app.h"

#include <algorithm>

#include "app/autostart.h"
#include "app/config_dir.h"
#include "app/device_key.h"
#include "app/modes.h"
#include "app/password.h"
#include "app/unattended.h"
#include "app/update.h"
#include "base/utf8_path.h"
#include "config/exe_path.h"
#include "config/settings.h"
#include "proto/device_id.h"
#include "secure/derive.h"

namespace quillmoor::app {

const base::Error ErrBusy = base::Error::Fixed("o computador já está em outra sessão");
const base::Error ErrRefused = base::Error::Fixed("o cliente recusou o acesso");
const base::Error ErrNoConsent = base::Error::Fixed("o cliente não respondeu ao pedido de acesso");

base::Result<std::unique_ptr<App>> App::New(Events events, platform::Host platform,
                                            AppTuning tuning) {
  // An empty tuning.dir falls back to ConfigDir(); every later file access uses this folder.
  std::string dir = tuning.dir.empty() ? ConfigDir() : tuning.dir;
  auto device = LoadDeviceKey(dir);
  if (!device) return base::Fail(device.error());
  auto server_key = config::ServerKey();
  if (!server_key) return base::Fail(server_key.error());
  // platform.Info may be absent, in which case the device name sent to the server is empty.
  std::string name = platform.Info ? platform.Info().Host : "";

  std::unique_ptr<App> a(
      new App(std::move(events), std::move(platform), std::move(tuning), std::move(dir)));
  client::Client& c = a->client_;
  c.ServerAddr = config::Server();
  std::copy(server_key->begin(), server_key->end(), c.ServerKey.begin());
  c.DeviceKey = *device;
  c.Name = std::move(name);
  c.Options = a->tuning_.client;
  // The client's callbacks capture this raw pointer rather than the unique_ptr, which is about to
  // be returned and moved.
  App* self = a.get();
  c.OnStatus = [self](client::Status s, const std::string& text) {
    if (self->events_.OnStatus) self->events_.OnStatus(s, text);
  };
  c.OnIncoming = [self](const client::Incoming& in) { self->HandleIncoming(in); };
  // In QuickMode no self hash is set and OnUpdate is never registered, so no update is ever
  // queued.
  if (!QuickMode) {
    c.SelfHash = SelfHashOf(self->ExePath());
    c.OnUpdate = [self](const std::string& hash, int64_t size) { self->OnUpdate(hash, size); };
  }

  CleanupOldExeAt(self->ExePath());
  // The password is made before LoadResume so that a valid resume state overwrites it with the one
  // kept across the reboot.
  a->NewPassword();
  a->LoadResume();
  return a;
}

App::App(Events events, platform::Host platform, AppTuning tuning, std::string dir)
    : events_(std::move(events)),
      platform_(std::move(platform)),
      tuning_(std::move(tuning)),
      machine_(MachineMode),
      dir_(std::move(dir)),
      lockout_(tuning_.lockout) {}

App::~App() {
  // Cancelling life_ also cancels run_ctx through the link made in Start, so client_.Run returns
  // and the join below ends.
  life_->Cancel();  // the client task, pending requests and any host session
  if (run_.joinable()) run_.join();
  // client_ is destroyed next and joins the request and update tasks.
}

void App::Start(const base::ContextPtr& ctx) {
  auto run_ctx = ctx->WithCancel();
  // The App's end ends the client too.
  run_ = std::jthread([this, run_ctx] {
    // The link is held for the whole task, so cancelling either the caller's ctx or the App ends
    // the client.
    auto link = life_->OnCancel([run_ctx] { run_ctx->Cancel(); });
    client_.Run(run_ctx);
  });
}

std::filesystem::path App::ExePath() const {
  if (!tuning_.exe.empty()) return base::PathFromUtf8(tuning_.exe);
  auto p = config::ExecutablePath();
  // If the executable path cannot be found, the result is an empty path.
  return p ? *p : std::filesystem::path();
}

// --- Passwords and keys.

std::string App::NewPassword() {
  std::string pw = GeneratePassword();
  std::lock_guard lock(mu_);
  password_ = pw;
  // Clearing the cache key forces CurrentPSK to derive again; a new password also resets the
  // failure count.
  psk_for_.clear();
  lockout_.Reset();
  return pw;
}

std::string App::Password() const {
  std::lock_guard lock(mu_);
  return password_;
}

base::Bytes App::CurrentPSK() {
  const std::string id = client_.ID();
  std::string key;
  std::string password;
  {
    std::lock_guard lock(mu_);
    password = password_;
    // For ID "123" and password "ab" the key is "123|ab", so a change of either misses the cache.
    key = id + "|" + password;
    if (key == psk_for_) return psk_;
  }
  // Derivation runs outside the lock; two racing callers may both derive the same value, and the
  // later write wins.
  base::Bytes psk = secure::DerivePSK(NormalizePassword(password), id);
  std::lock_guard lock(mu_);
  psk_ = psk;
  psk_for_ = key;
  return psk;
}

std::optional<base::Bytes> App::UnattendedPSK() {
  const std::string password = ReadUnattended(dir_);
  // An empty unattended password means none is set; the handshake then offers only the session
  // PSK.
  if (password.empty()) return std::nullopt;
  const std::string id = client_.ID();
  const std::string key = "u|" + id + "|" + password;
  {
    std::lock_guard lock(mu_);
    if (key == ukey_) return upsk_;
  }
  // Unlike CurrentPSK, the unattended password is used exactly as read, without NormalizePassword.
  base::Bytes psk = secure::DerivePSK(password, id);
  std::lock_guard lock(mu_);
  upsk_ = psk;
  ukey_ = key;
  return psk;
}

secure::Config App::HandshakeConfig() {
  secure::Config cfg;
  cfg.PSKs.push_back(CurrentPSK());
  if (auto u = UnattendedPSK()) cfg.PSKs.push_back(std::move(*u));
  // The lock-out is checked when the handshake runs, not when the config is built.
  cfg.Locked = [this] { return Locked(); };
  return cfg;
}

bool App::Locked() const {
  std::lock_guard lock(mu_);
  return lockout_.Locked(base::Now());
}

bool App::RecordFailure() {
  std::lock_guard lock(mu_);
  return lockout_.RecordFailure(base::Now());
}

// --- Host session state.

bool App::Busy() const {
  std::lock_guard lock(mu_);
  return active_ != nullptr;
}

void App::SendChat(const std::string& text) {
  std::shared_ptr<session::Host> host;
  {
    std::lock_guard lock(mu_);
    host = host_;
  }
  if (host) host->SendChat(text);
}

void App::EndHostSession() {
  base::ContextPtr active;
  {
    std::lock_guard lock(mu_);
    active = active_;
  }
  if (active) active->Cancel();
}

void App::ViewerOpened() {
  std::lock_guard lock(mu_);
  ++viewers_;
}

void App::ViewerClosed() {
  {
    std::lock_guard lock(mu_);
    // The counter never goes below zero, even on an unmatched close.
    if (viewers_ > 0) --viewers_;
  }
  // Closing the last viewer may release an update that was held back.
  MaybeApplyUpdate();
}

// --- Resume after reboot.

base::Status App::PrepareReboot(const std::string& tech) {
  ResumeState s;
  s.Password = Password();
  // The ID is normalized here because Trusted compares normalized forms.
  s.Tech = proto::NormalizeID(tech);
  s.Until = std::chrono::system_clock::now() + tuning_.resume_trust;
  // If the resume file cannot be written, no autostart entry is created; a failure of SetOnce
  // itself is ignored.
  if (auto st = WriteResume(dir_, s); !st) return st;
  if (!machine_) {
    std::lock_guard lock(autostart_mu_);
    (void)autostart::SetOnce(kResumeEntry, base::Utf8OfPath(ExePath()), tuning_.resume_args);
  }
  return {};
}

// The entry goes with the file: it is set beside it and removed when the file is
// used or found at start. Removing runs the system's task tool, which can take a
// second, so it runs on a task of its own (New runs on the UI thread).
void App::RemoveResumeEntry() {
  // Assigning over a running jthread stops and joins the previous one first, so a second removal
  // waits for the first.
  housekeeping_ = std::jthread([this] {
    std::lock_guard lock(autostart_mu_);
    autostart::Remove(kResumeEntry);
  });
}

void App::LoadResume() {
  std::optional<ResumeState> s = ReadResume(dir_);
  if (!s) return;
  RemoveResumeEntry();
  // A resume state that has expired or has no password is deleted instead of applied.
  if (s->Password.empty() || std::chrono::system_clock::now() > s->Until) {
    DeleteResume(dir_);
    return;
  }
  {
    std::lock_guard lock(mu_);
    password_ = s->Password;
    psk_for_.clear();
    trust_tech_ = s->Tech;
    trust_until_ = s->Until;
  }
  resumed_ = true;
}

bool App::Trusted(const std::string& id) {
  std::unique_lock lock(mu_);
  // Trust is single-use: the first matching ID clears trust_tech_ and deletes the file, so a later
  // request is not trusted.
  if (trust_tech_.empty() || proto::NormalizeID(id) != trust_tech_ ||
      std::chrono::system_clock::now() > trust_until_) {
    return false;
  }
  trust_tech_.clear();
  DeleteResume(dir_);
  // The lock is released before RemoveResumeEntry, which may block while it joins a previous
  // housekeeping thread.
  lock.unlock();
  RemoveResumeEntry();
  return true;
}

// --- Self-update.

void App::OnUpdate(const std::string& hash, int64_t size) {
  {
    std::lock_guard lock(mu_);
    // A newer offer replaces the pending one, but an installation under way
    // finishes first: one at a time.
    if (!update_ || update_->hash != hash) {
      const bool running = update_ && update_->running;
      update_ = PendingUpdate{hash, size, running, false};
    }
  }
  MaybeApplyUpdate();
}

void App::MaybeApplyUpdate() {
  PendingUpdate job;
  {
    std::lock_guard lock(mu_);
    // The update waits while a host session is active, a viewer is open, one is running, or it has
    // already been applied.
    if (!update_ || update_->running || update_->done || active_ || viewers_ > 0) return;
    update_->running = true;
    job = *update_;
  }
  client_.Spawn([this, job] {
    // The timeout derives from life_, so destroying the App also cancels a download in progress.
    auto ctx = life_->WithTimeout(tuning_.update_timeout);
    base::Status st = ApplyUpdate(client_, ctx, job.hash, job.size, ExePath(), tuning_.update_origin);
    bool replaced;
    {
      std::lock_guard lock(mu_);
      // If OnUpdate replaced the offer during the run, done is left unset and the newer hash is
      // tried next.
      replaced = update_->hash != job.hash;
      update_->running = false;
      if (st && !replaced) update_->done = true;
    }
    // A success is reported even when a newer offer has replaced this one; the newer one is then
    // applied afterwards.
    if (st && events_.OnUpdateReady) events_.OnUpdateReady();
    if (replaced) MaybeApplyUpdate();
  });
}

}  // namespace quillmoor::app
