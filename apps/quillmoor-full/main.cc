// The full edition: with no argument the full main window (this computer's ID and
// password, and connecting to a partner); "--tray" starts hidden in the
// notification area, "--agent" runs for the unattended service, "--resume" and
// "--restart" wait for an instance that is still exiting; "--service",
// "--restart-service" and "--sas" are the service helper's routes.

#include <string>
#include <vector>

#include "base/log.h"
#include "ui/main/main_view.h"
#include "ui/main/run.h"
#include "ui/viewer/technician.h"

int main(int argc, char** argv) {
  quillmoor::base::InstallTerminateHandler();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const quillmoor::ui::EntryArgs entry = quillmoor::ui::ReadEntryArgs(args, /*full=*/true);
  if (!entry.helper.empty()) return quillmoor::ui::RunServiceHelper(entry.helper);
  quillmoor::ui::SetTechnicianSide(quillmoor::ui::NewTechnicianSide);
  return quillmoor::ui::Run(entry.restart_wait, entry.agent, entry.tray, /*quick=*/false);
}
