#pragma once
// ConnectFlow: the technician's way from a typed partner ID to a session the
// partner has agreed to, shared by the command line and the connecting window.
//
// Steps, each blocking and bounded in time:
//   CheckID  the ID (digits only) has nine digits or more and is not this device's;
//   LookUp   asks the server whether the partner is online (8 s); a failed or late
//            answer counts as online; finds the saved password and the partner's
//            name as the server reported it;
//   Dial     App::Connect with a limit of 120 s; once connected the address book
//            entry is touched and, with `remember`, the password saved; a saved
//            password that the partner rejects is forgotten, and the result asks
//            the caller for a new one.
// StartLookUp and StartDial run a step on a task of the flow's own and report
// through callbacks on that task, so a window starts them and returns at once (its
// callbacks hand the results on through its Invoker). The message texts a user
// sees for these outcomes are below.
//
// Threads: every method from any thread. Destroying the flow cancels the steps
// still running and joins their tasks (quick, but a join: a window hands the flow
// to its BackgroundCloser). The App and the Book must outlive the flow.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/book.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "client/establish.h"

namespace quillmoor::app {

extern const base::Error ErrShortID;  // "Digite o ID de 9 dígitos do computador que você quer acessar."
extern const base::Error ErrOwnID;    // "Este é o ID deste computador."

// Shown while the partner is asked for consent.
inline constexpr const char* kWaitingForConsent = "Aguardando o cliente autorizar o acesso…";

struct ConnectTuning {
  base::Duration query_limit = base::seconds(8);
  base::Duration dial_limit = base::seconds(120);
};

// What LookUp found out about a partner.
struct Partner {
  std::string id;              // digits only
  bool offline = false;        // the server answered, and not with this ID online
  std::string reported_name;   // the partner's name as the server reported it, or empty
  std::string saved_password;  // from the address book, or empty
};

struct DialRequest {
  std::string id;  // digits only
  std::string password;
  bool remember = false;  // save the password once connected
  bool saved = false;     // the password came from the address book
};

struct DialResult {
  base::Result<client::Session> session;
  // The partner rejected the saved password, which is forgotten now: ask for one.
  bool ask_password = false;
};

class ConnectFlow {
 public:
  ConnectFlow(App& app, Book& book, ConnectTuning tuning = {});
  ~ConnectFlow();
  ConnectFlow(const ConnectFlow&) = delete;
  ConnectFlow& operator=(const ConnectFlow&) = delete;

  // ErrShortID or ErrOwnID when `id` (digits only) cannot be dialled.
  base::Status CheckID(const std::string& id) const;
  Partner LookUp(const base::ContextPtr& ctx, const std::string& id);
  // `on_waiting` runs once the partner is authenticated and asked for consent.
  DialResult Dial(const base::ContextPtr& ctx, const DialRequest& req,
                  const std::function<void()>& on_waiting = {});

  // The same steps on a task; each callback runs on it, `done` exactly once.
  void StartLookUp(std::string id, std::function<void(Partner)> done);
  void StartDial(DialRequest req, std::function<void()> on_waiting,
                 std::function<void(DialResult)> done);

  // The partner as the offline message names it: the address book's label and the
  // grouped ID, or the grouped ID alone.
  std::string BookLabel(const std::string& id) const;

 private:
  void Spawn(std::function<void(const base::ContextPtr&)> step);

  App& app_;
  Book& book_;
  const ConnectTuning tuning_;
  const base::ContextPtr life_ = base::Context::New();  // ends in the destructor
  std::mutex mu_;
  std::vector<std::pair<std::jthread, std::shared_ptr<std::atomic<bool>>>> tasks_;
};

// "<label> está offline.\n\nO Quillmoor precisa estar aberto naquele computador (ou instalado)."
std::string OfflineText(const std::string& label);
// What the password prompt names: "<reported name> (<grouped ID>)" or the grouped ID.
std::string PasswordLabel(const Partner& p);
// "Não foi possível conectar a <grouped ID>:\n<reason>", the reason "Senha incorreta."
// for a wrong password, otherwise the error's text with its first letter capitalised.
std::string FailureText(const std::string& id, const base::Error& err);

}  // namespace quillmoor::app
