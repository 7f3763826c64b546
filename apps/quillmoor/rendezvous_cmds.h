#pragma once
// `quillmoor register` and `quillmoor query ID...`: the rendezvous commands, with
// the same settings as the program (environment, quillmoor.json beside the
// executable, built-in defaults) and the device key of the configuration folder.

namespace quillmoor::cli {

// Registers and prints the ID and every status change until interrupted.
int Register(int argc, char** argv);
// Prints whether each ID is online.
int Query(int argc, char** argv);

}  // namespace quillmoor::cli
