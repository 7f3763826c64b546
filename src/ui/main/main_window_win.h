#pragma once
// The main window: the device ID and password, the status line and (in the full
// layout) the sidebar with the support, devices and settings pages. One per
// process. UI thread only, except where a method says otherwise.

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "ui/main/main_view.h"
#include "win/tray.h"
#include "win/win32.h"

namespace quillmoor::ui {

class chatWindow;
class Toast;

// Private messages of the main window.
inline constexpr UINT kShowRequest = WM_APP + 20;  // from a second instance
inline constexpr UINT kTrayMessage = WM_APP + 21;  // the tray icon's callback
inline constexpr UINT kCloseIfIdle = WM_APP + 22;  // from another process

// Command ids.
enum : int {
  kIdConnect = 1,
  kIdCopyID = 101,
  kIdNewPassword = 102,
  kIdCopyPassword = 103,
  kIdPartner = 104,
  kIdEasy = 105,
  kIdInstall = 106,
  kIdDevConnect = 110,
  kIdDevEdit = 111,
  kIdDevRemove = 112,
  kIdDevList = 113,
  kIdSearch = 114,
  kIdSetEasy = 120,
  kIdSetInstall = 121,
  kIdSetAdmin = 122,
};

// The technician's side of the main window: connecting to a partner and the viewer
// windows. The full edition adds it (ui/viewer, through SetTechnicianSide of
// run.h); the quick window has none. UI thread.
class TechnicianSide {
 public:
  virtual ~TechnicianSide() = default;
  // "Conectar": the partner ID as typed in the partner field.
  virtual void connect(const std::string& typed_id) = 0;
  // Its open windows that take dialog keyboard handling (the prompt).
  virtual std::vector<HWND> dialogWindows() const = 0;
  // Ends the session of every open viewer window (the program is quitting).
  virtual void closeAll() = 0;
};

inline constexpr UINT_PTR kPollTimer = 7;
inline constexpr UINT kPollEveryMs = 15000;
// After a host session: the "ready" line returns after this long.
inline constexpr UINT_PTR kReadyAgainTimer = 8;
inline constexpr UINT kReadyAgainMs = 4000;

class MainWindow {
 public:
  MainWindow(bool agent, bool quick);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Registers the class and creates the (hidden) window with `title`; false when
  // Windows refused.
  bool Create(const std::string& title);
  HWND hwnd() const { return hwnd_; }

  void build();
  void layout();
  void setPage(int page);
  void show();
  void quit();
  void setStatus(const std::string& text, win::Color color);
  void invalidateIDBox();

  // After App::New: the application (owned by the caller, outlives this window's
  // loop) and the clipboard to copy the credentials to.
  void SetApp(app::App* app, std::shared_ptr<platform::Clipboard> clipboard);
  app::App* App() const { return app_; }
  // The technician's side, owned by the caller; null for none.
  void SetTechnician(TechnicianSide* side) { technician_ = side; }
  void SetTray(std::unique_ptr<win::Tray> tray);
  bool TrayShown() const { return tray_ && tray_->Shown(); }
  void RemoveTray();

  // Events of the application, on the UI thread (host_events_win.cc).
  void onStatus(client::Status status, const std::string& text);
  void onHostStart(const std::string& peer, const std::string& name, const std::string& path);
  void onHostEnd(const std::string& reason);
  void onHostChat(const std::string& text);
  void openHostChat();
  void onAuthFail(const std::string& peer, bool locked);
  void onTransfer(const std::string& name, int64_t done, int64_t total, bool finished);
  void onUpdateReady();
  void copyCredentials();
  void newPassword();
  void onReadyAgain();

  // The application's callbacks, each handing its event to this window's thread
  // (host_events_win.cc). The window must outlive the loop that runs them.
  app::Events Events();

  const std::string& StatusText() const { return status_text_; }
  win::Color StatusColor() const { return status_color_; }
  const std::string& IDText() const { return id_text_; }
  const std::string& PasswordText() const { return pw_text_; }

 private:
  std::optional<LRESULT> handle(HWND w, UINT m, WPARAM wp, LPARAM lp);
  void command(int id, int code);
  void onClose();
  void trayMenu();
  void paint(HDC dc);
  void paintQuick(HDC dc);
  void paintSidebar(HDC dc);
  void paintSupport(HDC dc);
  void paintIDBox(HDC dc);
  void paintStatus(HDC dc);
  void onMouseMove(int x, int y);
  void repaint(const Box& box);
  HWND place(HWND control, const Box& box);

  const bool agent_;
  const bool quick_;
  const MainLayout lay_;
  HWND hwnd_ = nullptr;
  app::App* app_ = nullptr;
  std::shared_ptr<platform::Clipboard> clipboard_;
  std::unique_ptr<win::Tray> tray_;
  TechnicianSide* technician_ = nullptr;
  int page_ = 0;
  int nav_hover_ = -1;
  std::string id_text_;
  std::string pw_text_;
  std::string status_text_;
  win::Color status_color_;
  std::string host_peer_;
  std::shared_ptr<chatWindow> host_chat_;
  std::shared_ptr<Toast> transfer_toast_;
  std::vector<HWND> pages_[3];
  HWND btn_copy_id_ = nullptr, btn_new_pw_ = nullptr, btn_copy_pw_ = nullptr;
  HWND edt_remote_ = nullptr, btn_connect_ = nullptr, chk_easy_ = nullptr,
       lnk_install_ = nullptr;
};

}  // namespace quillmoor::ui
