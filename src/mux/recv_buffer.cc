/*
 * Holds a stream's received bytes in a deque of pool blocks. Space hands out the tail block's free
 * room, Commit counts it in, and Read drains from the front. Read releases each block it empties,
 * except the only block while a Space is outstanding.
 */
#include "mux/recv_buffer.h"

#include <algorithm>
#include <cstring>

namespace quillmoor::mux {

base::MutableByteSpan RecvBuffer::Space(size_t want) {
  // A new block is taken when the tail is full or there is none.
  if (blocks_.empty() || blocks_.back().end == blocks_.back().data.capacity()) {
    blocks_.push_back(Block{pool_->Take(kBlockSize), 0});
  }
  Block& tail = blocks_.back();
  filling_ = true;
  return {tail.data.data() + tail.end, std::min(want, tail.data.capacity() - tail.end)};
}

void RecvBuffer::Commit(size_t n) {
  blocks_.back().end += n;
  size_ += n;
  filling_ = false;
}

size_t RecvBuffer::Read(base::MutableByteSpan out) {
  size_t done = 0;
  while (done < out.size() && size_ > 0) {
    Block& front = blocks_.front();
    const size_t n = std::min(out.size() - done, front.end - front_pos_);
    std::memcpy(out.data() + done, front.data.data() + front_pos_, n);
    done += n;
    size_ -= n;
    front_pos_ += n;
    if (front_pos_ < front.end) break;
    // Emptied. The tail block stays while the receiving task writes into it.
    if (blocks_.size() == 1 && filling_) break;
    blocks_.pop_front();  // back to the pool
    front_pos_ = 0;
  }
  return done;
}

}  // namespace quillmoor::mux
