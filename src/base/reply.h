#pragma once
// A one-slot reply from the UI thread to a task that waits for an answer.
//
// The waiting task makes a ReplySlot<T>, hands a Reply<T> (slot.Handle()) to the UI
// inside the callback it queues, and waits with a deadline of its own (Wait). Ask
// does the three steps at once.
//
// The UI side (Reply::Send):
// - never blocks, and counts once: the first answer is the answer, every later one
//   is dropped;
// - may answer after the waiter gave up (deadline, context, slot destroyed): the
//   answer is dropped and nothing else happens; a Reply may outlive its slot;
// - when every copy of the Reply is destroyed without an answer (the UI dropped the
//   callback, or its loop ended), the wait ends at once with ErrNoReply.
// Send answers true exactly when its answer came before the waiter gave up: that
// answer is what Wait returns. (One flag decides between the first answer and
// giving up, so the two cannot both win.)
//
// Threads: Send from any thread. Handle and Wait belong to the waiting task (one
// Wait per slot; a second one fails at once).

#include <atomic>
#include <memory>
#include <utility>

#include "base/chan.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/invoker.h"

namespace quillmoor::base {

// Every copy of the Reply was destroyed without an answer.
extern const Error ErrNoReply;  // "sem resposta"

template <typename T>
class ReplySlot;

template <typename T>
class Reply {
 public:
  // Offers the answer without blocking; false when it was not taken (see above).
  bool Send(T answer) const {
    if (!link_ || link_->state->answered.exchange(true)) return false;
    return link_->state->slot.TrySend(std::move(answer));
  }

 private:
  friend class ReplySlot<T>;
  struct State {
    Chan<T> slot{1};
    std::atomic<bool> answered{false};
  };
  // Shared by the copies of one Reply; the last copy to go closes the slot, which
  // ends a wait that no answer can end any more.
  struct Link {
    explicit Link(std::shared_ptr<State> s) : state(std::move(s)) {}
    ~Link() { state->slot.Close(); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    const std::shared_ptr<State> state;
  };
  explicit Reply(std::shared_ptr<Link> link) : link_(std::move(link)) {}

  std::shared_ptr<Link> link_;
};

template <typename T>
class ReplySlot {
 public:
  ReplySlot() = default;
  // The waiter gives up: a later answer is dropped.
  ~ReplySlot() {
    state_->answered.store(true);
    state_->slot.Close();
  }
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  // The handle for the UI side. Every call while an earlier handle is alive gives a
  // copy of it.
  Reply<T> Handle() {
    auto link = link_.lock();
    if (!link) {
      link = std::make_shared<typename Reply<T>::Link>(state_);
      link_ = link;
    }
    return Reply<T>(std::move(link));
  }

  // Waits until the answer arrives, `deadline` passes (ErrTimeout), `ctx` ends (its
  // error) or the Reply is gone unanswered (ErrNoReply). Afterwards the slot takes
  // no answer.
  Result<T> Wait(TimePoint deadline, Context* ctx = nullptr) {
    Result<T> got = state_->slot.Recv(deadline, ctx);
    if (!got && state_->answered.exchange(true)) {
      // An answer won the race against giving up: Send has put it in the slot, or
      // is doing so without blocking.
      got = state_->slot.Recv();
    }
    state_->slot.Close();
    if (!got && got.error().Is(ErrClosed)) return Fail(ErrNoReply);
    return got;
  }

 private:
  std::shared_ptr<typename Reply<T>::State> state_ = std::make_shared<typename Reply<T>::State>();
  std::weak_ptr<typename Reply<T>::Link> link_;
};

// Queues show(reply) through `invoke` and waits for the reply for at most `limit`
// (or until `ctx` ends). `show` runs on the invoker's thread and must answer through
// the reply it gets (or drop it); it must be copyable.
template <typename T, typename Show>
Result<T> Ask(const Invoker& invoke, Show show, Duration limit, Context* ctx = nullptr) {
  ReplySlot<T> slot;
  const TimePoint deadline = After(limit);
  invoke([show = std::move(show), reply = slot.Handle()]() mutable { show(std::move(reply)); });
  return slot.Wait(deadline, ctx);
}

}  // namespace quillmoor::base
