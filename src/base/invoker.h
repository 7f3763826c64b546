#pragma once
// Invoker: how a background task hands work to the thread that owns the windows.
//
// An Invoker queues `fn` to run later on that thread and returns at once; it never
// runs `fn` while the caller waits for it. It may drop `fn` unrun (the loop has
// ended), which destroys it: hand-offs that need an answer notice that (reply.h).

#include <functional>

namespace quillmoor::base {

using Invoker = std::function<void(std::function<void()> fn)>;

}  // namespace quillmoor::base
