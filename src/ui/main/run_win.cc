/*
 * Runs the Windows user interface end to end: Run installs the crash hooks, then RunWindow takes
 * the per-profile single-instance lock, builds the main window, creates the application from a
 * platform table, adds the optional technician side, tray icon and clip-folder cleanup, and runs
 * the message loop. Teardown after the loop follows a fixed order so nothing outlives what it
 * points to. The technician and platform factories live in function-local statics that the setters
 * fill before Run. WriteCrash and InstallCrashLog send window faults, structured exceptions, fatal
 * log entries and any exception escaping Run to one crash file.
 */
#include "ui/main/run.h"

#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/config_dir.h"
#include "app/modes.h"
#include "base/log.h"
#include "base/log_sinks.h"
#include "base/stack_trace.h"
#include "config/settings.h"
#include "platform/win/host.h"
#include "session/file_list.h"
#include "ui/main/main_view.h"
#include "ui/main/main_window_win.h"
#include "ui/main/texts.h"
#include "win/draw.h"
#include "win/fault.h"
#include "win/theme.h"
#include "win/tray.h"
#include "ui/prompts/consent.h"
#include "ui/prompts/toast.h"
#include "ui/tools/chat.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

using namespace std::chrono_literals;

// Used only when restart_wait is set; otherwise the wait is 0 ms, so a lock that is already held
// fails at once.
constexpr auto kRestartLockWait = 15s;

// Built on first use; an empty factory means there is no technician side.
TechnicianFactory& MakeTechnician() {
  static TechnicianFactory make;
  return make;
}

HostFactory& MakeHost() {
  static HostFactory make;
  return make;
}

// The windows with dialog keyboard handling: the main window, the technician
// side's prompt, the open consent dialogs and every open chat window.
win::DialogWindows dialogWindows(HWND main, const TechnicianSide* technician) {
  // The lambda keeps only the handle and the pointer, so the technician must stay alive until the
  // loop ends. Each call builds a fresh list, which includes consent and chat windows opened after
  // the loop started.
  return [main, technician] {
    std::vector<HWND> windows{main};
    if (technician) std::ranges::copy(technician->dialogWindows(), std::back_inserter(windows));
    std::ranges::copy(askWindows(), std::back_inserter(windows));
    std::ranges::copy(chatWindows(), std::back_inserter(windows));
    return windows;
  };
}

// Another instance holds the lock: bring its window forward.
void ShowRunningInstance() {
  // With no matching window this does nothing; the caller still returns 0.
  HWND other = win::FindWindow(text::kMainClass);
  if (!other) return;
  PostMessageW(other, kShowRequest, 0, 0);
  ShowWindow(other, SW_RESTORE);
  SetForegroundWindow(other);
}

std::string NoServerText(const base::Error& e) {
  return std::string(text::kNoServerHead) + e.Text() + std::string(text::kNoServerTail);
}

int RunWindow(bool restart_wait, bool agent, bool tray, bool quick) {
  win::EnableDPIAwareness();
  // Agent only ever sets MachineMode and never clears it, while QuickMode is overwritten on every
  // call.
  if (agent) app::MachineMode = true;
  app::QuickMode = quick;

  const std::string profile = config::Profile();
  // The lock is keyed by the profile. A refused lock ends this process with exit code 0 after it
  // raises the other instance.
  if (!win::SingleInstance(InstanceName(profile), restart_wait ? kRestartLockWait : 0ms)) {
    ShowRunningInstance();
    return 0;
  }

  MainWindow main(agent, quick);
  if (!main.Create(WindowTitle(quick, profile))) {
    win::MessageBox(nullptr, text::kNoWindow, text::kProduct, MB_OK | MB_ICONERROR);
    return 1;
  }
  HWND hwnd = main.hwnd();
  win::SetInvokeWindow(hwnd);
  win::AllowMessage(hwnd, kShowRequest);
  win::AllowMessage(hwnd, win::Tray::TaskbarCreatedMessage());
  win::initTheme(hwnd);
  main.build();
  main.layout();

  // The service's console-user profile folder joins the table in agent mode
  // once the service package provides it.
  platform::Host table = MakeHost() ? MakeHost()() : platform::win::NewWindowsHost();
  auto made = app::App::New(main.Events(), table);
  if (!made) {
    // The window is shown first so the error box has a visible owner.
    win::Show(hwnd, SW_SHOW);
    win::MessageBox(hwnd, NoServerText(made.error()), text::kProduct, MB_OK | MB_ICONERROR);
    return 1;
  }
  std::unique_ptr<app::App> application = std::move(*made);
  application->Elevated = IsUserAnAdmin();
  main.SetApp(application.get(), table.Clipboard);
  // Destroyed before the application: its viewer windows tell it when they go.
  std::unique_ptr<TechnicianSide> technician;
  // Quick mode never gets a technician side, even when a factory is set.
  if (MakeTechnician() && !quick) technician = MakeTechnician()(main, *application);
  main.SetTechnician(technician.get());
  // The table is captured by copy, so cleanup does not use the local. The jthread joins when
  // RunWindow returns, including on the early-exception path.
  std::jthread clean([table] { session::CleanClipRoot(&table); });

  if (agent || tray) {
    main.SetTray(win::Tray::NewTray(hwnd, kTrayMessage, win::SmallAppIcon(), text::kProduct));
  }
  // In tray mode a window with no icon to bring it back starts shown.
  if ((!agent && !tray) || application->Resumed() || (tray && !main.TrayShown())) {
    win::Show(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
  }
  if (application->Resumed()) {
    notify(std::string(text::kProduct) + std::string(text::kResumedTail), text::kResumedText);
  }
  SetTimer(hwnd, kPollTimer, kPollEveryMs, nullptr);

  const base::ContextPtr ctx = base::Context::New();
  application->Start(ctx);
  win::RunLoop(dialogWindows(hwnd, technician.get()));
  // Cancel first, then detach and destroy the technician before the application, as the comment
  // above it requires.
  ctx->Cancel();
  main.RemoveTray();
  main.SetTechnician(nullptr);
  technician.reset();
  application.reset();  // joins its tasks before the window object goes
  return 0;
}

}  // namespace

void SetTechnicianSide(TechnicianFactory make) { MakeTechnician() = std::move(make); }

void SetPlatformTable(HostFactory make) { MakeHost() = std::move(make); }

std::string crashPath() { return app::FileIn(app::ConfigDir(), base::kCrashLogName); }

void WriteCrash(const std::string& fault, const std::string& trace) {
  // The sink is opened again on every call. A null sink, meaning the file could not be opened,
  // drops the entry silently.
  auto sink = base::CrashLogSink(app::ConfigDir());
  if (!sink) return;
  (*sink)(base::LogEntry{.level = base::LogLevel::kFatal,
                         .time = std::chrono::system_clock::now(),
                         .text = fault,
                         .detail = trace});
}

void InstallCrashLog() {
  win::SetOnPanic(WriteCrash);
  win::InstallFaultFilter();
  // The hook copies the entry's text and detail into owned strings before writing them.
  base::SetFatalHook([](const base::LogEntry& e) {
    WriteCrash(std::string(e.text), std::string(e.detail));
  });
}

int Run(bool restart_wait, bool agent, bool tray, bool quick) {
  // The hooks are installed before anything else, so faults during window setup are also logged.
  InstallCrashLog();
  try {
    return RunWindow(restart_wait, agent, tray, quick);
  } catch (...) {
    const std::string fault = win::CurrentExceptionText();
    WriteCrash(fault, base::CurrentStackTrace());
    win::MessageBox(nullptr,
                    std::string(text::kCrashHead) + std::string(text::kProduct) +
                        std::string(text::kCrashMiddle) + fault + std::string(text::kCrashTail) +
                        crashPath(),
                    text::kProduct, MB_OK | MB_ICONERROR);
    return 1;
  }
}

int RunServiceHelper(std::string_view argument) {
  // Machine mode is set even when the argument is unknown.
  app::MachineMode = true;
  // Each of the three known roles only logs an error and returns 1; anything else returns 0.
  if (argument == "--service" || argument == "--restart-service" || argument == "--sas") {
    // The unattended service and the secure-attention helper are not part of
    // this build yet.
    base::LogError("papel de serviço indisponível nesta versão: ", argument);
    return 1;
  }
  return 0;
}

}  // namespace quillmoor::ui
