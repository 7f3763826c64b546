#pragma once
// Runs a system tool as a hidden child process and collects what it prints.

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"

namespace quillmoor::platform::win {

struct ProcessOutput {
  unsigned long exit_code = 0;
  std::string output;  // standard output and standard error together, as printed
};

// Runs `program` with `args` (each quoted as needed), window hidden, no console,
// and waits for it at most `limit`; a child still running then is ended and the
// run fails. Errors: the program could not be started, or the time ran out.
base::Result<ProcessOutput> RunHidden(const std::string& program,
                                      const std::vector<std::string>& args,
                                      std::chrono::milliseconds limit = std::chrono::seconds(30));

// `arg` quoted for a Windows command line (CommandLineToArgvW rules).
std::wstring QuoteArg(const std::wstring& arg);

}  // namespace quillmoor::platform::win
