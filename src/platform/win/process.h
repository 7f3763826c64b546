#pragma once
// Runs a system tool as a hidden child process and collects what it prints.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quillmoor::platform::win {

struct ProcessOutput {
  unsigned long exit_code = 0;
  // Standard output and standard error together, as printed, converted to UTF-8
  // from the console code page the system's tools write in.
  std::string output;
};

// `name` in the system folder ("C:\Windows\system32\shutdown.exe"): a bare name
// would also be looked for in the current folder, and an elevated program must not
// start whatever lies there. Just `name` when the folder is unknown.
std::string SystemTool(std::string_view name);

// Runs `program` with `args` (each quoted as needed), window hidden, no console,
// standard input at its end, and waits for it at most `limit`; a child still
// running then is ended and the run fails. Whatever the child started and left
// running is ended on return (base::Process's job). Errors: the program could not
// be started, or the time ran out.
base::Result<ProcessOutput> RunHidden(const std::string& program,
                                      const std::vector<std::string>& args,
                                      std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace quillmoor::platform::win
