#pragma once
// Process: a child process with pipes to its standard input, output and error.
//
// The child gets its own process group (POSIX) or job (Windows), so Kill ends the
// commands it started too and none of them keeps the output pipes open.
// Threads: WriteStdin/CloseStdin on one thread, ReadOutput of each stream on one
// thread each, Wait and Kill from any thread. Destroying the object kills the
// child when it still runs and reaps it.
// On POSIX, starting the first process sets SIGPIPE to be ignored when it was at
// its default, so writing to a shell that has exited gives an error instead of
// ending this program.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/error.h"

namespace quillmoor::base {

struct ProcessSpec {
  std::string program;            // a path, or a name looked up in PATH
  std::vector<std::string> args;  // arguments after the program name
  std::vector<std::string> env;   // "NAME=value" entries; empty: this process's
  std::string dir;                // working folder (UTF-8); empty: this process's
  bool hidden = true;             // Windows: no console window
  // Standard error goes into the standard-output pipe, the two interleaved as
  // written; ReadOutput(kStderr) then gives ErrEOF at once.
  bool merge_stderr = false;
};

struct ProcessCore;

class Process {
 public:
  enum class Output { kStdout, kStderr };

  static Result<std::unique_ptr<Process>> Start(const ProcessSpec& launch);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Writes all of `p` to the child's standard input (blocks while the pipe is full).
  Status WriteStdin(ByteSpan p);
  // Closes the standard input; the child reads end of file.
  void CloseStdin();
  // Reads what the child wrote: at least one byte, ErrEOF once the stream is
  // closed by every writer, ErrTimeout when `deadline` passes first.
  Result<size_t> ReadOutput(Output which, MutableByteSpan p, TimePoint deadline);
  // True once the child has ended (waits until `deadline` at most).
  bool Wait(TimePoint deadline);
  // How the child ended: its exit code (POSIX: the exit status, or 128 plus the
  // number of the signal that ended it); nullopt while it runs.
  std::optional<uint32_t> ExitCode();
  // Ends the child and everything in its group or job at once.
  void Kill();

  explicit Process(std::unique_ptr<ProcessCore> core);

 private:
  std::unique_ptr<ProcessCore> core_;
};

}  // namespace quillmoor::base
