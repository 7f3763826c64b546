#pragma once
// The user interface's life and the service roles of the program's entry.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quillmoor::app {
class App;
}
namespace quillmoor::platform {
struct Host;
}

namespace quillmoor::ui {

class MainWindow;
class TechnicianSide;

// Makes the main window's technician side once the application exists.
using TechnicianFactory =
    std::function<std::unique_ptr<TechnicianSide>(MainWindow& main, app::App& app)>;

// The full edition's entry sets it before Run; without it the main window has no
// technician side. Main thread.
void SetTechnicianSide(TechnicianFactory make);

// Makes the platform table the application serves the technician from. A
// harness that serves a synthetic screen sets it before Run; without it Run
// uses the Windows implementations. Main thread.
using HostFactory = std::function<platform::Host()>;
void SetPlatformTable(HostFactory make);

// Runs the user interface until its main window is destroyed; the process's
// exit code. restart_wait: wait up to 15 s for an instance that is still
// exiting; agent: run for the unattended service (hidden, tray, machine-wide
// settings); tray: start hidden in the notification area; quick: the compact
// branded support window. Call on the program's main thread. A fault leaving
// it is written to the crash log and shown before it returns.
int Run(bool restart_wait, bool agent, bool tray, bool quick);

// The service roles: "--service", "--restart-service", "--sas". Sets the
// machine mode first. The exit code; an unknown argument does nothing (0).
int RunServiceHelper(std::string_view argument);

// "erro.log" in the configuration folder.
std::string crashPath();

// Appends one crash entry (time, fault, stack trace) to crashPath(); a file
// that cannot be opened is ignored. Any thread.
void WriteCrash(const std::string& fault, const std::string& trace);

// Sends faults inside window handlers, structured exceptions and the fatal path
// to WriteCrash. Once, at start, on the main thread.
void InstallCrashLog();

}  // namespace quillmoor::ui
