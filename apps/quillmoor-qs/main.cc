// The quick-support program: the compact branded window with this computer's ID
// and password. Its only other role is the secure-attention helper ("--sas").

#include <string>
#include <vector>

#include "base/log.h"
#include "ui/main/main_view.h"
#include "ui/main/run.h"

int main(int argc, char** argv) {
  quillmoor::base::InstallTerminateHandler();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const quillmoor::ui::EntryArgs entry = quillmoor::ui::ReadEntryArgs(args);
  if (!entry.helper.empty()) return quillmoor::ui::RunServiceHelper(entry.helper);
  return quillmoor::ui::Run(entry.restart_wait, /*agent=*/false, /*tray=*/false, /*quick=*/true);
}
