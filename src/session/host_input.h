#pragma once
// The host's input stream: 8-byte Event records from the viewer, handed to the
// platform's input service with the current screen.

#include <functional>

#include "base/stream.h"
#include "session/host.h"

namespace quillmoor::session {

// Reads events until the stream fails. Runs on the stream's own task (one OS
// thread for its whole life, as input injection needs). Without an input service
// it returns at once.
void ServeInput(Host& host, base::Stream& s);

// The loop of ServeInput apart from the Host: reads 8-byte records from `s`
// through a small buffer until reading fails, and hands each to `input` with the
// screen `screen` gives at that moment. Any byte sequence is a series of events
// (a trailing partial record is dropped).
void ReadEvents(base::Stream& s, platform::Input& input,
                const std::function<platform::Screen()>& screen);

// Hands one event to `input`; unknown types are ignored.
void InjectEvent(platform::Input& input, const platform::Screen& screen, const Event& e);

}  // namespace quillmoor::session
