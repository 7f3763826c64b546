#pragma once
// The viewer window: one remote computer's picture with the toolbar, the
// technician's mouse and keys sent to it. Each window owns the viewer side of its
// session for its whole life. UI thread.

#include <string>
#include <vector>

#include "client/establish.h"
#include "win/win32.h"

namespace quillmoor::app {
class App;
}
namespace quillmoor::base {
class BackgroundCloser;
}

namespace quillmoor::ui {

class MainWindow;

// What every viewer window of the process shares; all outlive the windows. The
// application and the main window may be absent (tests).
struct ViewerShared {
  app::App* app = nullptr;
  MainWindow* main = nullptr;
  base::BackgroundCloser* closer = nullptr;  // ends sessions off the UI thread
};

// Opens a viewer window for an established session opened with `password`;
// `previous` is the window it replaces (reconnecting) or null. A session that
// cannot start is reported ("Falha ao iniciar a sessão: ...") and no window stays.
void openViewerAt(const ViewerShared& shared, client::Session session, std::string password,
                  HWND previous);

// The open viewer windows.
std::vector<HWND> viewerWindows();

// The open viewer window showing device `id` (digits only) that is not closing,
// or null.
HWND viewerFor(const std::string& id);

// Ends the session of every open viewer window; each window goes once its
// session has ended.
void closeAllViewers();

}  // namespace quillmoor::ui
