#pragma once
// quillmoor host: waits for technicians; see host_cmd.cc.

namespace quillmoor::cli {

int Host(int argc, char** argv);

}  // namespace quillmoor::cli
