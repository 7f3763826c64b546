#pragma once
// The file and shell services of this program, plugged into a host session.

#include "session/host.h"

namespace quillmoor::session {

// Sets opts.ServeFile to the file service (with opts.Platform and opts.OnTransfer)
// and opts.ServeShell to the shell service (the shell of opts.Platform's NewShell).
void UseFileAndShellServices(HostOptions& opts);

}  // namespace quillmoor::session
