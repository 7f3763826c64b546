#pragma once
// The host's file service: serves the one request of a file stream (list, get,
// put, mkdir) and returns. The host session dispatches each 'F' stream here after
// reading its kind byte, and closes the stream afterwards.

#include <cstdint>
#include <functional>
#include <string>

#include "base/stream.h"
#include "platform/platform.h"

namespace quillmoor::session {

// Where a file being received stands.
enum class TransferState {
  kReceiving,  // under way (the first report has 0 bytes done)
  kReceived,   // the last report: it arrived whole and is stored
  kFailed,     // the last report: it failed or was cut off; nothing of it is kept
};

// Progress of a file being received: (name, bytes so far, total, state). The last
// report of a transfer is kReceived or kFailed; done is the bytes that arrived.
using TransferFn = std::function<void(const std::string& name, int64_t done, int64_t total,
                                      TransferState state)>;

struct FileServiceContext {
  const platform::Host* host = nullptr;  // may be null; must outlive the call
  TransferFn on_transfer;                // may be empty; called on the serving thread
};

inline constexpr const char* kNoDestFolder = "pasta de destino inexistente";
inline constexpr const char* kUnknownOp = "operação desconhecida";

// Reads one request (64 KiB buffered) and answers it; a request that cannot be
// read ends the call silently. A "get" without a path and a "mkdir" without a
// folder are refused with "caminho inválido" (ErrBadPath) rather than falling
// back on this process's working folder. Blocks on the stream and the file system until the
// request is served or the stream fails (closing the stream from another thread
// ends it).
void ServeFile(base::Stream& stream, const FileServiceContext& ctx);

}  // namespace quillmoor::session
