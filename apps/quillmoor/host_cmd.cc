// quillmoor host: this computer waits for technicians. Registers with the
// server, shows its ID and password, asks on the terminal before each session and
// serves the screen (synthetic anywhere, the real one on Windows).

#include "apps/quillmoor/host_cmd.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "app/app.h"
#include "app/password.h"
#include "apps/quillmoor/args.h"
#include "apps/quillmoor/host_args.h"
#include "apps/quillmoor/terminal.h"
#include "platform/synthetic/synthetic.h"
#include "proto/device_id.h"
#ifdef _WIN32
#include "platform/win/dpi.h"
#include "platform/win/host.h"
#endif

namespace quillmoor::cli {
namespace {

int Usage() {
  std::fprintf(stderr,
               "uso: quillmoor host [--synthetic | --screen] [--allow] [--still]\n"
               "                    [--sessions N] [--keep-password] [--resume]\n");
  return 2;
}

base::Result<platform::Host> ChoosePlatform(const Args& args) {
  if (args.Has("screen")) {
#ifdef _WIN32
    // Before any monitor is looked at: monitor rectangles and captured frames
    // must both be in physical pixels on a scaled display.
    platform::win::MakeDpiAware();
    return platform::win::NewWindowsHost();
#else
    return base::Fail("--screen: a tela real só está disponível no Windows");
#endif
  }
  platform::synthetic::SyntheticOptions so;
  if (args.Has("still")) so.scene = {.animate = false, .caret = false};
  return platform::synthetic::NewSyntheticHost(so);
}

const char* StatusText(client::Status s) {
  switch (s) {
    case client::Status::kConnecting: return "conectando ao servidor";
    case client::Status::kOnline: return "online";
    case client::Status::kOffline: return "offline";
  }
  return "?";
}

// "123 456 789 (name)", or just the ID when the name is empty.
std::string Who(const app::HostSession& hs) {
  return proto::FormatID(hs.Peer) + (hs.Name.empty() ? "" : " (" + hs.Name + ")");
}

// The terminal side of the host: prints what the App reports and answers its
// consent questions. Callbacks arrive on the App's tasks.
class HostConsole {
 public:
  HostConsole(bool allow_all, bool keep_password)
      : allow_all_(allow_all), keep_password_(keep_password), ask_terminal_(StdinIsTerminal()) {}

  app::Events Events() {
    app::Events e;
    e.OnStatus = [this](client::Status s, const std::string& text) { Status(s, text); };
    e.OnAsk = [this](const app::HostSession& hs) { return Ask(hs); };
    e.OnHostStart = [](const app::HostSession& hs) {
      Print("sessão iniciada com " + Who(hs) + ", caminho " + hs.Path);
    };
    e.OnHostEnd = [this](const std::string& reason) { Ended(reason); };
    e.OnAuthFail = [](const std::string& from, bool locked) {
      Print("senha incorreta de " + proto::FormatID(from));
      if (locked) Print("Acesso bloqueado por 2 min após várias senhas erradas");
    };
    e.OnChat = [](const std::string& text) { Print("chat: " + text); };
    e.OnTransfer = [](const std::string& name, int64_t done, int64_t total, bool finished) {
      if (finished) Print("arquivo recebido: " + name + " (" + std::to_string(done) + " de " +
                          std::to_string(total) + " bytes)");
    };
    return e;
  }

  void Attach(app::App* a) { app_ = a; }

  // Blocks until `n` sessions have ended (n <= 0: never) or `ctx` ends.
  void WaitSessions(long n, const base::ContextPtr& ctx) {
    auto wake = ctx->OnCancel([this] { cv_.notify_all(); });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return ctx->Done() || (n > 0 && ended_ >= n); });
  }

 private:
  void Status(client::Status s, const std::string& text) {
    if (s != client::Status::kOnline) {
      Print(std::string(StatusText(s)) + (text.empty() ? "" : ": " + text));
      return;
    }
    const std::string id = text.empty() && app_ ? app_->Client().ID() : text;
    std::lock_guard lock(mu_);
    if (id == shown_id_) return;
    shown_id_ = id;
    Print("ID: " + proto::FormatID(id));
    if (app_) Print("senha: " + app::DisplayPassword(app_->Password()));
  }

  bool Ask(const app::HostSession& hs) {
    const std::string who = Who(hs);
    if (allow_all_) {
      Print("pedido de acesso de " + who + ": permitido (--allow)");
      return true;
    }
    if (!ask_terminal_) {
      Print("pedido de acesso de " + who + ": recusado (sem terminal para perguntar; use --allow)");
      return false;
    }
    std::lock_guard ask(ask_mu_);  // one question at a time
    PrintNoNewline("pedido de acesso de " + who + ". Permitir? [s/N] ");
    std::string line;
    if (!std::getline(std::cin, line)) return false;
    const std::string a = app::NormalizePassword(line);  // trimmed, lower case
    return a == "s" || a == "sim" || a == "y" || a == "yes";
  }

  void Ended(const std::string& reason) {
    Print("sessão encerrada: " + reason);
    if (app_ && !keep_password_) Print("nova senha: " + app::DisplayPassword(app_->NewPassword()));
    std::lock_guard lock(mu_);
    ++ended_;
    cv_.notify_all();
  }

  const bool allow_all_;
  const bool keep_password_;
  const bool ask_terminal_;
  app::App* app_ = nullptr;
  std::mutex ask_mu_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string shown_id_;
  long ended_ = 0;
};

base::ContextPtr g_stop;
void OnSignal(int) {
  if (g_stop) g_stop->Cancel();
}

}  // namespace

int Host(int argc, char** argv) {
  auto args = ParseHostArgs(argc, argv);
  if (!args) return Usage();
  const long sessions = *args->Number("sessions", 0, 0, 1'000'000);
  auto platform = ChoosePlatform(*args);
  if (!platform) return Fatal(platform.error());

  HostConsole console(args->Has("allow"), args->Has("keep-password"));
  app::AppTuning tuning;
  tuning.resume_args = ResumeArgs(*args);  // "--resume" alone is the window program's
  auto a = app::App::New(console.Events(), std::move(*platform), std::move(tuning));
  if (!a) return Fatal(a.error());
  console.Attach(a->get());
  if ((*a)->Resumed()) {
    Print("O computador foi reiniciado; o técnico vai reconectar com a mesma senha.");
  }
  Print("servidor " + (*a)->Client().ServerAddr);

  g_stop = base::Context::New();
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  (*a)->Start(g_stop);
  console.WaitSessions(sessions, g_stop);
  g_stop->Cancel();
  a->reset();  // ends the client and any session, joins
  return 0;
}

}  // namespace quillmoor::cli
