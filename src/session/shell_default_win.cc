#include "session/shell_service.h"

namespace quillmoor::session {

ShellSpec DefaultShell() { return PowerShellSpec(); }

}  // namespace quillmoor::session
