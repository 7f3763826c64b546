// quillmoor view ID: the technician's side without a window. Connects by ID and
// password through the server, waits for consent, shows what arrives as text,
// applies the requested actions and saves the picture as PNG.

#include "apps/quillmoor/view_cmd.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/book.h"
#include "app/connect_flow.h"
#include "apps/quillmoor/args.h"
#include "apps/quillmoor/keys.h"
#include "apps/quillmoor/png_writer.h"
#include "apps/quillmoor/terminal.h"
#include "apps/quillmoor/view_files.h"
#include "proto/device_id.h"
#include "session/viewer.h"

namespace quillmoor::cli {
namespace {

using namespace std::chrono_literals;

// A duration as whole milliseconds, for the timing lines.
std::string MsText(base::Duration d) {
  // duration_cast truncates, so 1.9 ms shows as "1".
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

int Usage() {
  std::fprintf(stderr,
               "uso: quillmoor view ID [--remember] [--snapshot ARQUIVO.png]\n"
               "                    [--seconds N] [--quality speed|balanced|high|lossless]\n"
               "                    [--fps N] [--type TEXTO] [--click X,Y]\n"
               "                    [ls PASTA | get REMOTO LOCAL | put LOCAL PASTA_REMOTA |\n"
               "                     shell [-c COMANDO]]\n"
               "  a senha vem de QUILLMOOR_PASSWORD, da agenda (--remember) ou é pedida no\n"
               "  terminal sem aparecer (sem terminal: a primeira linha da entrada padrão)\n");
  return 2;
}

// What the viewer's callbacks report, for the main thread to wait on.
struct Outcome {
  std::mutex mu;
  std::condition_variable cv;
  // closed and reason are set together by OnClose; frames counts every OnFrame call.
  bool closed = false;
  std::string reason;
  int frames = 0;
  session::Stats stats;
  std::string remote_name;
};

// Callbacks run on the viewer's side. Each one locks out.mu before touching shared fields, while
// Print has its own lock. Only the first frame and the close notify, because those are the only
// events the waiters look for.
session::ViewerCallbacks Callbacks(Outcome& out) {
  session::ViewerCallbacks cb;
  cb.OnInfo = [&out](const session::Ctrl& c) {
    const std::string host = c.Info ? c.Info->Host : "";
    Print("conectado: " + (host.empty() ? "?" : host) + " (versão " + c.Version + "), " +
          std::to_string(c.Screens.size()) + " tela(s)");
    std::lock_guard lock(out.mu);
    out.remote_name = host;
  };
  cb.OnNotice = [](const std::string& t) { Print("aviso: " + t); };
  cb.OnChat = [](const std::string& t) { Print("chat: " + t); };
  cb.OnFrame = [&out](const std::vector<codec::Rect>&, bool) {
    std::lock_guard lock(out.mu);
    if (++out.frames == 1) out.cv.notify_all();
  };
  cb.OnStats = [&out](const session::Stats& s) {
    std::lock_guard lock(out.mu);
    out.stats = s;
  };
  cb.OnClose = [&out](const std::string& reason) {
    std::lock_guard lock(out.mu);
    out.closed = true;
    out.reason = reason;
    out.cv.notify_all();
  };
  return cb;
}

// Waits until `pred` holds, the session closes or `limit` passes.
template <typename Pred>
bool WaitOutcome(Outcome& out, base::Duration limit, Pred pred) {
  std::unique_lock lock(out.mu);
  // True only when pred holds; a close or a timeout without pred gives false. With a predicate
  // that is always false, it just waits out the limit or stops early when the session closes.
  return out.cv.wait_for(lock, limit, [&] { return out.closed || pred(); }) && pred();
}

void TypeText(session::Viewer& v, std::string_view text) {
  for (char c : text) {
    auto k = StrokeFor(c);
    // Characters with no stroke, such as non-ASCII bytes, are skipped without any message.
    if (!k) continue;
    // Press order is Shift down, key down, key up, Shift up, with the third argument false then
    // true. For example, 'A' sends 0x2A, 0x1E, 0x1E, 0x2A.
    if (k->shift) v.Key(kScanShift, false, false);
    v.Key(k->scan, false, false);
    v.Key(k->scan, false, true);
    if (k->shift) v.Key(kScanShift, false, true);
  }
}

// "X,Y" in pixels of the remote screen, as 0-65535 coordinates.
std::optional<std::pair<uint16_t, uint16_t>> ClickPoint(std::string_view text, int w, int h) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos || w <= 0 || h <= 0) return std::nullopt;
  int x = 0, y = 0;
  if (std::sscanf(std::string(text).c_str(), "%d,%d", &x, &y) != 2) return std::nullopt;
  if (x < 0 || y < 0 || x >= w || y >= h) return std::nullopt;
  // Rounded up: the host maps back with a truncating division, which then lands
  // on this very pixel (rounding down here would land one pixel short).
  auto scale = [](int v, int size) {
    // This is a ceiling of v * 65535 / (size - 1). For example, x = 1 on a 1920-wide screen gives
    // 67453 / 1919 = 35, and x = 1919 gives 65535. A screen of size 1 maps to 0.
    return static_cast<uint16_t>(size > 1 ? (int64_t{v} * 65535 + size - 2) / (size - 1) : 0);
  };
  return std::pair{scale(x, w), scale(y, h)};
}

base::Status SaveSnapshot(session::Viewer& v, const std::string& path) {
  base::Status st = base::Fail("nenhuma imagem recebida");
  v.WithFrame([&](base::ByteSpan pix, int w, int h) {
    // The status stays "no picture received" unless WithFrame reports a frame with a real size.
    if (w > 0 && h > 0) st = WritePng(path, pix, w, h);
  });
  return st;
}

// The password: --password, QUILLMOOR_PASSWORD, the address book, or asked
// (hidden on a terminal, else the first line of standard input).
struct ChosenPassword {
  std::string text;
  bool saved = false;  // from the address book
};
// Order: explicit option or environment first, then the address book, then a prompt.
std::optional<ChosenPassword> ChoosePassword(const Args& args, app::Book& book, const std::string& id) {
  if (auto p = PasswordFrom(args)) return ChosenPassword{*p};
  // saved is set here so Dial knows the password came from the book.
  if (std::string saved = book.Password(id); !saved.empty()) return ChosenPassword{saved, true};
  if (auto typed = ReadSecret("senha de " + proto::FormatID(id) + ": ")) return ChosenPassword{*typed};
  return std::nullopt;
}

// Cancelled by SIGINT or SIGTERM. View also registers a callback on it that closes the viewer.
base::ContextPtr g_stop;
void OnSignal(int) {
  if (g_stop) g_stop->Cancel();
}

// Waits for the App's client to register; false when it does not within `limit`.
struct Online {
  std::mutex mu;
  std::condition_variable cv;
  // Holds only the latest status, so a later drop to offline clears it again.
  bool online = false;
  std::string text;
};

// The screen part of the session: actions, waiting, snapshot.
int RunScreen(session::Viewer& v, Outcome& out, const Args& args, base::TimePoint t_start,
              base::TimePoint t_consent) {
  if (auto q = args.Get("quality")) v.SetQuality(*q);
  // Number's default of 0 means "not given"; only values from 1 to 60 change the rate.
  if (auto fps = args.Number("fps", 0, 1, 60); fps && *fps > 0) v.SetFPS(static_cast<int>(*fps));
  // Gives 20 seconds for the first frame. If the session closes first, its reason is added to the
  // error.
  if (!WaitOutcome(out, 20s, [&] { return out.frames > 0; })) {
    return Fatal(base::Error("nenhum quadro recebido" + (out.closed ? ": " + out.reason : "")));
  }
  const auto t_frame = base::Now();
  Print("primeiro quadro em " + MsText(t_frame - t_start) +
        " ms (após o consentimento: " +
        MsText(t_frame - t_consent) + " ms)");
  if (auto click = args.Get("click")) {
    int w = 0, h = 0;
    // The current frame's size is used to scale the click, so it follows whatever screen size the
    // host sent.
    v.WithFrame([&](base::ByteSpan, int fw, int fh) { w = fw, h = fh; });
    auto p = ClickPoint(*click, w, h);
    if (!p) return Fatal(base::Error("--click: ponto fora da tela: " + *click));
    v.MouseMove(p->first, p->second);
    v.MouseButton(p->first, p->second, 1, true);  // 1: the left button
    v.MouseButton(p->first, p->second, 1, false);
  }
  if (auto text = args.Get("type")) TypeText(v, *text);
  // View validated --seconds before connecting, so the value is present here.
  const long seconds = *args.Number("seconds", 3, 0, 86400);
  // Keeps the session open for the full time unless it closes, so the picture can show the effect
  // of the click and the typing.
  WaitOutcome(out, std::chrono::seconds(seconds), [] { return false; });
  int rc = 0;
  if (auto path = args.Get("snapshot")) {
    if (auto st = SaveSnapshot(v, *path); !st) {
      rc = Fatal(st.error());
    } else {
      Print("imagem salva em " + *path);
    }
  }
  return rc;
}

}  // namespace

int View(int argc, char** argv) {
  auto args = ParseArgs(argc, argv, {"remember"});
  if (!args || args->positional.empty()) return Usage();
  // Bad --seconds or --fps values fail here, before any connection is made.
  if (!args->Number("seconds", 3, 0, 86400) || !args->Number("fps", 0, 1, 60)) return Usage();
  const std::string raw_id = args->positional[0];
  const std::string id = proto::NormalizeID(raw_id);
  // Both checks must pass: nine digits after normalizing, and nothing but digits, spaces and
  // hyphens as typed. For example, "123 456-789" is accepted and "12345678a" is rejected.
  if (id.size() != 9 || raw_id.find_first_not_of("0123456789 -") != std::string::npos) {
    std::fprintf(stderr, "quillmoor: ID inválido: %s (nove dígitos)\n", raw_id.c_str());
    return 2;
  }
  const std::vector<std::string> action(args->positional.begin() + 1, args->positional.end());
  // Positional arguments after the ID choose a file action; with none, the screen is shown.
  if (!ValidFileAction(action)) return Usage();

  auto online = std::make_shared<Online>();
  app::Events events;
  events.OnStatus = [online](client::Status s, const std::string& text) {
    std::lock_guard lock(online->mu);
    online->online = s == client::Status::kOnline;
    online->text = text;
    online->cv.notify_all();
  };
  platform::Host local;  // a technician's computer serves nothing; it has a name
  local.Info = [] { return platform::Info{.Host = LocalComputerName()}; };
  auto a = app::App::New(std::move(events), std::move(local));
  if (!a) return Fatal(a.error());
  app::App& app = **a;
  app::Book book(app.Dir());
  auto password = ChoosePassword(*args, book, id);
  if (!password) {
    std::fprintf(stderr, "quillmoor: informe a senha (no terminal, na entrada padrão ou em QUILLMOOR_PASSWORD)\n");
    return 2;
  }

  // Created before the handlers are installed, so a signal always finds a context to cancel.
  g_stop = base::Context::New();
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const auto t_start = base::Now();
  app.Start(g_stop);
  {
    std::unique_lock lock(online->mu);
    // The wait ends when the client is online or when interrupted. The second test tells the two
    // apart, and an interruption also ends with the error.
    if (!online->cv.wait_for(lock, 20s, [&] { return online->online || g_stop->Done(); }) ||
        !online->online) {
      return Fatal(base::Error("sem conexão com o servidor " + app.Client().ServerAddr +
                               (online->text.empty() ? "" : ": " + online->text)));
    }
  }
  const auto t_online = base::Now();
  app::ConnectFlow flow(app, book);
  // Looking up first gives a plain "offline" error instead of a failed dial.
  if (flow.LookUp(g_stop, id).offline) {
    return Fatal(base::Error("o computador " + proto::FormatID(id) + " está offline"));
  }
  const auto t_query = base::Now();

  base::TimePoint t_auth{};
  // The callback runs when the host starts asking its user. t_auth marks that moment and splits
  // connection time from consent time.
  auto dialed = flow.Dial(g_stop, {id, password->text, args->Has("remember"), password->saved}, [&] {
    t_auth = base::Now();
    Print("aguardando o cliente autorizar o acesso…");
  });
  if (!dialed.session) return Fatal(dialed.session.error());
  auto& sess = dialed.session;
  const auto t_consent = base::Now();
  Print("acesso autorizado; caminho " + sess->Path + "; registro " +
        MsText(t_online - t_start) + " ms, consulta " +
        MsText(t_query - t_online) + " ms, conexão " +
        MsText(t_auth - t_query) + " ms, consentimento " +
        MsText(t_consent - t_auth) + " ms");

  Outcome out;
  // Paired with ViewerClosed on both later paths: the failed viewer here, and the normal end.
  app.ViewerOpened();
  auto viewer = session::Viewer::New(std::move(sess->Conn), Callbacks(out));
  if (!viewer) {
    app.ViewerClosed();
    return Fatal(viewer.error());
  }
  // Ctrl+C closes the viewer, which fires OnClose and ends any WaitOutcome in progress.
  auto stop_viewer = g_stop->OnCancel([v = viewer->get()] { v->Close(); });
  int rc = action.empty() ? RunScreen(**viewer, out, *args, t_start, t_consent)
                          : RunFileAction(**viewer, action, *args, g_stop);
  (*viewer)->Close();
  // Allows up to 3 seconds for OnClose to record the reason and the final statistics.
  WaitOutcome(out, 3s, [] { return false; });
  // Unregistered before the viewer is destroyed, so a late signal cannot reach a freed viewer.
  stop_viewer.Stop();
  {
    std::lock_guard lock(out.mu);
    // The address book is updated only when the host reported a name.
    if (!out.remote_name.empty()) book.Touch(id, out.remote_name);
    // snprintf cuts the summary at 159 characters, for example when the close reason is long.
    char line[160];
    std::snprintf(line, sizeof line, "quadros: %d; %.1f quadros/s, %.0f KB/s; encerrada: %s",
                  out.frames, out.stats.FPS, out.stats.KBps, out.reason.c_str());
    Print(line);
  }
  // The viewer is destroyed before the App is told it closed.
  viewer->reset();
  app.ViewerClosed();
  return rc;
}

}  // namespace quillmoor::cli
