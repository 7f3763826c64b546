#pragma once
// The options of `quillmoor host`, and the command line that starts the same host
// again after a remote reboot.

#include <optional>
#include <string>

#include "apps/quillmoor/args.h"

namespace quillmoor::cli {

// The host's options: [--synthetic | --screen] [--allow] [--still] [--sessions N]
// [--keep-password] [--resume]. nullopt on anything else.
std::optional<Args> ParseHostArgs(int argc, char** argv);

// The arguments registered to start this host again after a reboot the technician
// asked for: "host", the same options, and "--resume".
std::string ResumeArgs(const Args& host);

}  // namespace quillmoor::cli
