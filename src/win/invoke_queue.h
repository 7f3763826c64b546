#pragma once
// The queue behind Invoke: callbacks appended from any thread, taken all at once
// by the UI thread. The lock is held only to append or to swap the list out, so
// a callback that runs after TakeAll may Push again.

#include <functional>
#include <mutex>
#include <vector>

namespace quillmoor::win {

class InvokeQueue {
 public:
  void Push(std::function<void()> callback);
  // Everything queued so far, oldest first; the queue is left empty.
  std::vector<std::function<void()>> TakeAll();

 private:
  std::mutex mu_;
  std::vector<std::function<void()>> queued_;
};

}  // namespace quillmoor::win
