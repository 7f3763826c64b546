/*
 * Connects straight to a host by address and password, shows the session for a bounded time, and
 * can save the received picture as a PNG. Connect dials TCP, runs the secure client handshake with
 * a configuration built from the password, then reads a one-byte consent answer, closing the
 * stream it holds on each failure. ViewDirect hands the stream to a viewer whose callbacks print
 * events and record frames and closing in an Outcome shared under its mutex. The main thread waits
 * for the given seconds or until close, takes the snapshot, closes the viewer, then waits at most
 * two more seconds.
 */
#include "apps/quillmoor/view_direct.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "apps/quillmoor/direct_session.h"
#include "apps/quillmoor/png_writer.h"
#include "base/net.h"
#include "secure/handshake.h"
#include "session/viewer.h"

namespace quillmoor::cli {
namespace {

// Limits only the single consent read below.
constexpr auto kConsentWait = base::seconds(75);
constexpr auto kDialWait = base::seconds(15);

// The host's answer after the handshake: ok only for 1 (allowed).
base::Status ReadConsent(base::Stream& conn) {
  uint8_t consent = 0;
  conn.SetReadDeadline(base::After(kConsentWait));
  auto st = base::ReadFull(conn, base::MutableByteSpan(&consent, 1));
  // Clearing the deadline keeps the consent limit from cutting off later session reads.
  conn.SetReadDeadline(base::kNoDeadline);
  if (!st) return base::Fail(st.error().Wrap("consentimento"));
  // Byte values: 0 refused, 2 busy, 1 allowed, any other value invalid.
  if (consent == 0) return base::Fail("o usuário recusou a conexão");
  if (consent == 2) return base::Fail("o computador remoto está ocupado com outra sessão");
  if (consent != 1) return base::Fail("resposta de consentimento inválida");
  return {};
}

base::Result<std::unique_ptr<base::Stream>> Connect(const std::string& addr,
                                                     const std::string& password) {
  auto tcp = base::DialTcp(addr, base::After(kDialWait));
  if (!tcp) return base::Fail(tcp.error());
  std::unique_ptr<base::Stream> raw = std::move(*tcp);
  auto conn = secure::Client(raw, DirectConfig(password));
  if (!conn) {
    // Closes the dialled TCP stream when the handshake fails, so the connection is not left open.
    raw->Close();
    return base::Fail(conn.error());
  }
  if (auto st = ReadConsent(**conn); !st) {
    (*conn)->Close();
    return base::Fail(st.error());
  }
  return std::unique_ptr<base::Stream>(std::move(*conn));
}

// What the callbacks report, for the main thread to wait on.
struct Outcome {
  // Guards closed, reason and frames, which the callbacks write and ViewDirect reads.
  std::mutex mu;
  std::condition_variable cv;
  bool closed = false;
  std::string reason;
  int frames = 0;
};

session::ViewerCallbacks Callbacks(Outcome& out) {
  session::ViewerCallbacks cb;
  cb.OnInfo = [](const session::Ctrl& c) {
    std::printf("conectado: %s (%s), %zu tela(s)\n", c.Info ? c.Info->Host.c_str() : "?",
                c.Version.c_str(), c.Screens.size());
  };
  cb.OnNotice = [](const std::string& t) { std::printf("aviso: %s\n", t.c_str()); };
  cb.OnChat = [](const std::string& t) { std::printf("chat: %s\n", t.c_str()); };
  // Only counts frames; the pixels are read later through WithFrame.
  cb.OnFrame = [&out](const std::vector<codec::Rect>&, bool) {
    std::lock_guard lock(out.mu);
    ++out.frames;
  };
  cb.OnClose = [&out](const std::string& reason) {
    std::lock_guard lock(out.mu);
    out.closed = true;
    out.reason = reason;
    // Wakes whichever wait in ViewDirect is pending: the session wait or the one after Close.
    out.cv.notify_all();
  };
  return cb;
}

int Usage() {
  std::fprintf(stderr, "uso: quillmoor view-direct ENDEREÇO --password SENHA [--snapshot ARQUIVO.png] "
                       "[--seconds N] [--quality speed|balanced|high|lossless]\n");
  return 2;
}

}  // namespace

int ViewDirect(int argc, char** argv) {
  auto args = ParseArgs(argc, argv, {});
  auto password = args ? PasswordFrom(*args) : std::nullopt;
  if (!args || args->positional.size() != 1 || !password) return Usage();
  // atoi gives 0 for text that is not a number, so "--seconds abc" waits zero seconds instead of
  // failing.
  const int seconds = std::atoi(args->Get("seconds").value_or("3").c_str());
  if (seconds < 0 || seconds > 86400) return Usage();

  auto conn = Connect(args->positional[0], *password);
  if (!conn) {
    std::fprintf(stderr, "view-direct: %s\n", conn.error().Text().c_str());
    return 1;
  }
  Outcome out;
  // The callbacks keep a reference to out, which is declared before viewer and so is destroyed
  // after it.
  auto viewer = session::NewViewer(std::move(*conn), Callbacks(out));
  if (!viewer) {
    std::fprintf(stderr, "view-direct: %s\n", viewer.error().Text().c_str());
    return 1;
  }
  if (auto q = args->Get("quality")) (*viewer)->SetQuality(*q);
  {
    std::unique_lock lock(out.mu);
    // Returns early if the session closes before the time is up.
    out.cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return out.closed; });
  }
  int rc = 0;
  if (auto path = args->Get("snapshot")) {
    // Starts as a failure, so a missing frame or one with zero width or height reports this error
    // and sets rc to 1.
    base::Status st = base::Fail("nenhuma imagem recebida");
    (*viewer)->WithFrame([&](base::ByteSpan pix, int w, int h) {
      if (w > 0 && h > 0) st = WritePng(*path, pix, w, h);
    });
    if (!st) {
      std::fprintf(stderr, "view-direct: %s\n", st.error().Text().c_str());
      rc = 1;
    }
  }
  (*viewer)->Close();
  std::unique_lock lock(out.mu);
  // The bounded wait keeps a viewer that never reports closing from hanging the command; reason
  // then stays empty.
  out.cv.wait_for(lock, std::chrono::seconds(2), [&] { return out.closed; });
  std::printf("quadros: %d; encerrada: %s\n", out.frames, out.reason.c_str());
  return rc;
}

}  // namespace quillmoor::cli
