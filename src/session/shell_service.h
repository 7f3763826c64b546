#pragma once
// The remote shell: the host side connects a shell stream to a child process (the
// stream's bytes to its standard input, its standard output and error back to the
// stream, raw); the viewer side opens such a stream.

#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "base/process.h"
#include "base/stream.h"
#include "platform/platform.h"

namespace quillmoor::session {

// A prepared shell: the process to start and the text written to its standard
// input first (may be empty).
struct ShellSpec {
  base::ProcessSpec process;
  std::string prelude;
};
using NewShellFn = std::function<base::Result<ShellSpec>()>;

// The shell of this operating system: PowerShell reading commands from standard
// input with UTF-8 output on Windows, /bin/sh elsewhere.
ShellSpec DefaultShell();
// The prepared PowerShell (pure data; used by DefaultShell on Windows).
ShellSpec PowerShellSpec();

inline constexpr const char* kShellUnavailable = "Terminal indisponível neste computador.";
inline constexpr const char* kShellStartFailed = "Não foi possível abrir o terminal: ";
inline constexpr const char* kShellEnded = "[terminal encerrado]";

struct ShellServiceContext {
  NewShellFn new_shell;                  // absent: the stream gets kShellUnavailable
  const platform::Host* host = nullptr;  // for the home folder; may be null
  base::Duration kill_after = base::seconds(2);  // after the viewer's side ends
};

// Serves the shell stream until the shell ends, then writes the closing line and
// closes the stream (which also ends the task copying the viewer's input). Blocks
// the calling thread; runs two helper threads meanwhile.
void ServeShell(base::Stream& stream, const ShellServiceContext& ctx);

// Viewer side: opens a stream with `open` and writes 'X'. A stream whose kind byte
// cannot be written is closed and the error returned.
base::Result<std::unique_ptr<base::Stream>> OpenShell(
    const std::function<base::Result<std::unique_ptr<base::Stream>>()>& open);

}  // namespace quillmoor::session
