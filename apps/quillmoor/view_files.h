#pragma once
// The file and shell actions of `quillmoor view ID ACTION...`:
//   ls [PATH]              the host folder (its home when absent; "::drives")
//   get REMOTE LOCAL_DIR   downloads a file or folder
//   put LOCAL REMOTE_DIR   uploads a file or folder
//   shell [-c COMMAND]     the host's shell, interactive or one command

#include <string>
#include <vector>

#include "apps/quillmoor/args.h"
#include "base/context.h"
#include "session/viewer.h"

namespace quillmoor::cli {

// The action words and their argument counts are right (an empty list is none).
bool ValidFileAction(const std::vector<std::string>& action);

// Runs a valid, non-empty action over the session; the exit code. Cancelling
// `ctx` (Ctrl+C) stops the transfer or the shell.
int RunFileAction(session::Viewer& v, const std::vector<std::string>& action, const Args& args,
                  const base::ContextPtr& ctx);

}  // namespace quillmoor::cli
