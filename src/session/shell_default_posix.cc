#include "session/shell_service.h"

namespace quillmoor::session {

ShellSpec DefaultShell() {
  ShellSpec s;
  s.process.program = "/bin/sh";
  return s;
}

}  // namespace quillmoor::session
