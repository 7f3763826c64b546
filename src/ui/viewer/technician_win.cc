/*
 * Drives the technician's connect sequence for the main window. connect normalises and checks the
 * typed ID, then starts a lookup through ConnectFlow; each background result is posted back to the
 * UI thread with win::Invoke. onLookedUp either dials with a saved password or asks for one
 * through askPassword. dial disables the connect buttons and onDialed re-enables them, then opens
 * a viewer, asks again for a rejected password or shows the failure. connecting_ is true during a
 * lookup or a dial, and connect ignores clicks while it is set.
 */
#include "ui/viewer/technician.h"

#include <memory>
#include <string>
#include <utility>

#include "app/book.h"
#include "app/connect_flow.h"
#include "base/background_closer.h"
#include "proto/device_id.h"
#include "ui/main/texts.h"
#include "ui/viewer/connect_text.h"
#include "ui/viewer/prompt.h"
#include "ui/viewer/viewer_window.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

class technicianSide final : public TechnicianSide {
 public:
  technicianSide(MainWindow& main, app::App& app)
      : main_(main), app_(app), flow_(std::make_unique<app::ConnectFlow>(app, app::AddressBook())) {}

  ~technicianSide() override {
    closeAll();
    // Any viewers left after closeAll are destroyed here, before flow_ is handed away.
    for (HWND w : viewerWindows()) DestroyWindow(w);
    // The flow joins its steps; the closer ends the sessions it was handed, then
    // itself, before the application goes.
    closer_.Dispose(std::move(flow_));
  }

  void connect(const std::string& typed_id) override {
    const std::string id = proto::NormalizeID(typed_id);
    // An ID that normalises to empty is ignored, and so is a click while a lookup or dial is
    // running.
    if (connecting_ || id.empty()) return;
    if (auto ok = flow_->CheckID(id); !ok) {
      win::MessageBox(main_.hwnd(), ok.error().Text(), text::kProduct, MB_OK | MB_ICONINFORMATION);
      // Only a too-short ID moves the focus back to the partner field.
      if (ok.error().Is(app::ErrShortID)) SetFocus(GetDlgItem(main_.hwnd(), kIdPartner));
      return;
    }
    // A partner already shown in a viewer is brought forward instead of opening a second session.
    if (HWND open = viewerFor(id)) {
      ShowWindow(open, SW_RESTORE);
      SetForegroundWindow(open);
      return;
    }
    connecting_ = true;
    main_.setStatus(SearchingText(id), win::kWarning);
    flow_->StartLookUp(id, [this](app::Partner p) {
      win::Invoke([this, p = std::move(p)] { onLookedUp(p); });
    });
  }

  // Always returns one entry, which is null when no prompt is open.
  std::vector<HWND> dialogWindows() const override { return {promptWindow()}; }

  void closeAll() override { closeAllViewers(); }

 private:
  void onLookedUp(const app::Partner& p) {
    connecting_ = false;
    if (p.offline) {
      main_.setStatus(std::string(text::kReady), win::kSuccess);
      win::MessageBox(main_.hwnd(), app::OfflineText(flow_->BookLabel(p.id)), text::kProduct,
                      MB_OK | MB_ICONINFORMATION);
      return;
    }
    if (!p.saved_password.empty()) {
      // A saved password skips the prompt and dials at once, with remember false and saved set.
      dial({.id = p.id, .password = p.saved_password, .remember = false, .saved = true});
      return;
    }
    main_.setStatus(std::string(kFoundAskPassword), win::kSuccess);
    askFor(p.id, app::PasswordLabel(p));
  }

  void askFor(const std::string& id, const std::string& label) {
    askPassword(main_.hwnd(), label, [this, id](const std::string& password, bool remember) {
      dial({.id = id, .password = password, .remember = remember, .saved = false});
    });
  }

  void enableConnect(bool on) {
    for (int id : {kIdConnect, kIdDevConnect}) {
      if (HWND b = GetDlgItem(main_.hwnd(), id)) EnableWindow(b, on);
    }
  }

  void dial(app::DialRequest req) {
    connecting_ = true;
    enableConnect(false);
    main_.setStatus(DialingText(req.id), win::kWarning);
    // id and password are copied before req is moved into StartDial, because the result handler
    // still needs them.
    const std::string id = req.id, password = req.password;
    flow_->StartDial(
        std::move(req),
        [this] {
          // This consent callback only updates the status line, on the UI thread.
          win::Invoke([this] { main_.setStatus(app::kWaitingForConsent, win::kWarning); });
        },
        [this, id, password](app::DialResult r) {
          // The result goes into a shared_ptr so the lambda queued by win::Invoke carries only a
          // pointer; onDialed then receives the DialResult by move on the UI thread.
          auto result = std::make_shared<app::DialResult>(std::move(r));
          win::Invoke([this, id, password, result] { onDialed(id, password, std::move(*result)); });
        });
  }

  void onDialed(const std::string& id, const std::string& password, app::DialResult r) {
    connecting_ = false;
    enableConnect(true);
    if (!r.session) {
      main_.setStatus(std::string(text::kReady), win::kSuccess);
      // When ask_password is set, the prompt is shown again, this time labelled with the formatted
      // ID rather than the book label.
      if (r.ask_password) {
        askFor(id, proto::FormatID(id));
      } else {
        win::MessageBox(main_.hwnd(), app::FailureText(id, r.session.error()), text::kProduct,
                        MB_OK | MB_ICONWARNING);
      }
      return;
    }
    main_.setStatus(ConnectedText(id, r.session->Path), win::kAccent);
    // The password is passed on with the session, and the viewer is given this side's closer.
    openViewerAt({.app = &app_, .main = &main_, .closer = &closer_}, std::move(*r.session),
                 password, nullptr);
  }

  MainWindow& main_;
  app::App& app_;
  // Each viewer gets a pointer to this closer, and the destructor also hands it flow_ to dispose
  // of.
  base::BackgroundCloser closer_;
  std::unique_ptr<app::ConnectFlow> flow_;
  bool connecting_ = false;
};

}  // namespace

std::unique_ptr<TechnicianSide> NewTechnicianSide(MainWindow& main, app::App& app) {
  return std::make_unique<technicianSide>(main, app);
}

}  // namespace quillmoor::ui
