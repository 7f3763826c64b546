#pragma once
// The remote shell: the host side connects a shell stream to a child process (the
// stream's bytes to its standard input, its standard output and error back to the
// stream, raw); the viewer side opens such a stream.

#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "base/stream.h"
#include "platform/platform.h"

namespace quillmoor::session {

inline constexpr const char* kShellUnavailable = "Terminal indisponível neste computador.";
inline constexpr const char* kShellStartFailed = "Não foi possível abrir o terminal: ";
inline constexpr const char* kShellEnded = "[terminal encerrado]";

struct ShellServiceContext {
  // The shell comes from host->NewShell, the working folder from the home folder
  // (host->HomeDir when it gives one). No table or no NewShell: the stream gets
  // kShellUnavailable.
  const platform::Host* host = nullptr;
  base::Duration kill_after = base::seconds(2);  // after the viewer's side ends
};

// Serves the shell stream until the shell ends, then writes the closing line and
// closes the stream (which also ends the task copying the viewer's input). A shell
// that cannot start gets kShellStartFailed and the error. Blocks the calling
// thread; runs two helper threads meanwhile.
void ServeShell(base::Stream& stream, const ShellServiceContext& ctx);

// Viewer side: opens a stream with `open` and writes 'X'. A stream whose kind byte
// cannot be written is closed and the error returned.
base::Result<std::unique_ptr<base::Stream>> OpenShell(
    const std::function<base::Result<std::unique_ptr<base::Stream>>()>& open);

}  // namespace quillmoor::session
