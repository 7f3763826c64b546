/*
 * Fills the ServeFile and ServeShell hooks. When a stream arrives, each hook reads host.opts(), so
 * its service works with the platform and transfer hook that the Host holds.
 */
#include "session/host_services.h"

#include "session/file_service.h"
#include "session/shell_service.h"

namespace quillmoor::session {

void UseFileAndShellServices(HostOptions& opts) {
  opts.ServeFile = [](base::Stream& stream, Host& host) {
    const HostOptions& o = host.opts();
    ServeFile(stream, FileServiceContext{&o.Platform, o.OnTransfer});
  };
  opts.ServeShell = [](base::Stream& stream, Host& host) {
    ServeShell(stream, ShellServiceContext{&host.opts().Platform});
  };
}

}  // namespace quillmoor::session
