#pragma once
// The host's input stream: 8-byte Event records from the viewer, handed to the
// platform's input service with the current screen.

#include "base/stream.h"
#include "session/host.h"

namespace quillmoor::session {

// Reads events until the stream fails. Runs on the stream's own task (one OS
// thread for its whole life, as input injection needs). Without an input service
// it returns at once.
void ServeInput(Host& host, base::Stream& s);

// Hands one event to `input`; unknown types are ignored.
void InjectEvent(platform::Input& input, const platform::Screen& screen, const Event& e);

}  // namespace quillmoor::session
