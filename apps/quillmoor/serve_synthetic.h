#pragma once
// `quillmoor serve-synthetic --listen ADDR [--password P] [--sessions N] [--still]
// [--port-file PATH]`: serves sessions of the synthetic screen to `view-direct`
// over direct TCP connections, one at a time.

namespace quillmoor::cli {

int ServeSynthetic(int argc, char** argv);

}  // namespace quillmoor::cli
