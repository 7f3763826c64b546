/*
 * Drives the technician's connection steps against App and the address Book. CheckID and LookUp
 * only read. Dial touches the book entry on success and forgets a saved password the partner
 * rejected. StartLookUp and StartDial wrap a step in Spawn, which runs it on its own jthread with
 * the life_ context. The destructor cancels life_, which every running step shares, and then joins
 * their threads.
 */
#include "app/connect_flow.h"

#include <utility>

#include "app/text_fold.h"
#include "proto/device_id.h"
#include "secure/errors.h"

namespace quillmoor::app {

const base::Error ErrShortID =
    base::Error::Fixed("Digite o ID de 9 dígitos do computador que você quer acessar.");
const base::Error ErrOwnID = base::Error::Fixed("Este é o ID deste computador.");

namespace {

// Device IDs have nine digits; anything shorter is a typing slip.
constexpr size_t kShortestID = 9;

std::string NameAndID(const std::string& name, const std::string& id) {
  const std::string grouped = proto::FormatID(id);
  return name.empty() ? grouped : name + " (" + grouped + ")";
}

}  // namespace

ConnectFlow::ConnectFlow(App& app, Book& book, ConnectTuning tuning)
    : app_(app), book_(book), tuning_(tuning) {}

ConnectFlow::~ConnectFlow() {
  // Cancelled first, so that steps waiting on this context can return before the joins below.
  life_->Cancel();
  // Joined outside the lock: a step's callback may still start another step.
  for (;;) {
    // Each round takes the tasks out under the lock and joins them as running goes out of scope. A
    // callback may have spawned new tasks in the meantime, so this repeats until a round finds
    // none.
    decltype(tasks_) running;
    {
      std::lock_guard lock(mu_);
      running.swap(tasks_);
    }
    if (running.empty()) return;
  }
}

base::Status ConnectFlow::CheckID(const std::string& id) const {
  if (id.size() < kShortestID) return base::Fail(ErrShortID);
  if (id == app_.Client().ID()) return base::Fail(ErrOwnID);
  return {};
}

Partner ConnectFlow::LookUp(const base::ContextPtr& ctx, const std::string& id) {
  Partner p{.id = id, .saved_password = book_.Password(id)};
  auto answer = app_.Client().Query(ctx->WithTimeout(tuning_.query_limit), {id});
  if (answer) {
    // offline is set only from an answer; a failed or timed-out query leaves it false, so the
    // partner is treated as online.
    p.offline = !answer->online.contains(id);
    p.reported_name = answer->name;
  }
  return p;
}

DialResult ConnectFlow::Dial(const base::ContextPtr& ctx, const DialRequest& req,
                             const std::function<void()>& on_waiting) {
  auto dial_ctx = ctx->WithTimeout(tuning_.dial_limit);
  DialResult r{app_.Connect(dial_ctx, req.id, req.password, on_waiting)};
  // Ends the derived context once Connect has returned.
  dial_ctx->Cancel();
  if (!r.session) {
    // Only a password taken from the book is forgotten; a typed wrong password just fails, without
    // ask_password.
    if (req.saved && r.session.error().Is(secure::ErrWrongPassword)) {
      book_.SavePassword(req.id, "");
      r.ask_password = true;
    }
    return r;
  }
  // An empty remote name keeps the Host already stored for this entry.
  book_.Touch(req.id, "");
  if (req.remember) book_.SavePassword(req.id, req.password);
  return r;
}

void ConnectFlow::StartLookUp(std::string id, std::function<void(Partner)> done) {
  Spawn([this, id = std::move(id), done = std::move(done)](const base::ContextPtr& ctx) {
    done(LookUp(ctx, id));
  });
}

void ConnectFlow::StartDial(DialRequest req, std::function<void()> on_waiting,
                            std::function<void(DialResult)> done) {
  Spawn([this, req = std::move(req), on_waiting = std::move(on_waiting),
         done = std::move(done)](const base::ContextPtr& ctx) { done(Dial(ctx, req, on_waiting)); });
}

void ConnectFlow::Spawn(std::function<void(const base::ContextPtr&)> step) {
  std::lock_guard lock(mu_);
  // Tasks that have ended are joined here, so the list stays as long as the steps
  // that run at once.
  std::erase_if(tasks_, [](const auto& t) { return t.second->load(); });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  tasks_.emplace_back(std::jthread([step = std::move(step), ctx = life_, finished] {
                        step(ctx);
                        // Set after the step, with its callback, returns, so a task is erased only
                        // once its callback is done.
                        finished->store(true);
                      }),
                      finished);
}

std::string ConnectFlow::BookLabel(const std::string& id) const {
  const auto entry = book_.Get(id);
  // Label gives a name, a host or the grouped ID, so a named entry reads like "Loja (<grouped
  // ID>)".
  return entry ? NameAndID(entry->Label(), id) : proto::FormatID(id);
}

std::string OfflineText(const std::string& label) {
  return label + " está offline.\n\nO Quillmoor precisa estar aberto naquele computador (ou instalado).";
}

std::string PasswordLabel(const Partner& p) { return NameAndID(p.reported_name, p.id); }

std::string FailureText(const std::string& id, const base::Error& err) {
  // The wrong-password reason is lower case; UpperFirst then turns it into "Senha incorreta.".
  const std::string reason = err.Is(secure::ErrWrongPassword) ? "senha incorreta." : err.Text();
  return "Não foi possível conectar a " + proto::FormatID(id) + ":\n" + UpperFirst(reason);
}

}  // namespace quillmoor::app
