// Hand-off of work from any thread onto the UI thread.

#include <atomic>
#include <utility>

#include "win/fault.h"
#include "win/invoke_queue.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

InvokeQueue& Queue() {
  static InvokeQueue queue;
  return queue;
}

std::atomic<HWND> invoke_window{nullptr};

}  // namespace

void SetInvokeWindow(HWND window) { invoke_window.store(window); }

void Invoke(std::function<void()> callback) {
  Queue().Push(std::move(callback));
  PostMessageW(invoke_window.load(), kInvokeMessage, 0, 0);
}

bool HandleInvoke(UINT message) {
  if (message != kInvokeMessage) return false;
  // Each callback is contained on its own, so one that throws costs none of the
  // others taken with it.
  for (auto& callback : Queue().TakeAll()) Contained(callback);
  return true;
}

}  // namespace quillmoor::win
