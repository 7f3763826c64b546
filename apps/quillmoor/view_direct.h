#pragma once
// `quillmoor view-direct ADDR [--password P] [--snapshot out.png] [--seconds N]
// [--quality NAME]`: connects to `serve-synthetic` (or any host end speaking the
// direct development handshake), shows the session for N seconds, and saves the
// remote picture as PNG.

namespace quillmoor::cli {

int ViewDirect(int argc, char** argv);

}  // namespace quillmoor::cli
