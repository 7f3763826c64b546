#pragma once
// The full edition's technician side of the main window: "Conectar" checks the
// typed ID, asks the server whether the partner is online, asks for the password
// (or uses the saved one), dials, and opens a viewer window for the session.
// The network work runs on tasks; their results come back through win::Invoke.

#include <memory>

#include "ui/main/main_window_win.h"

namespace quillmoor::ui {

// For SetTechnicianSide (run.h): the side for `main`, using the application and
// the process's address book. UI thread; `main` and `app` outlive it.
std::unique_ptr<TechnicianSide> NewTechnicianSide(MainWindow& main, app::App& app);

}  // namespace quillmoor::ui
