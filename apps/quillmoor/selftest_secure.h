#pragma once
// `quillmoor selftest-secure`: runs the secure handshake and a bulk transfer
// between two ends of a real loopback TCP connection and prints what matched and
// the throughput.

namespace quillmoor::cli {

int SelftestSecure(int argc, char** argv);

}  // namespace quillmoor::cli
