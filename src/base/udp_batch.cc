// The batch containers of udp_batch.h (the socket calls are per platform).

#include "base/udp_batch.h"

namespace quillmoor::base {

void UdpSendBatch::Add(ByteSpan datagram) {
  data_.insert(data_.end(), datagram.begin(), datagram.end());
  // ends_ holds each datagram's end offset, so datagram i runs from the previous end (0 for the
  // first) to ends_[i]: sizes 3 and 5 give ends 3 and 8.
  ends_.push_back(static_cast<uint32_t>(data_.size()));
}

void UdpSendBatch::Clear() {
  data_.clear();
  ends_.clear();
}

ByteSpan UdpSendBatch::Datagram(size_t i) const {
  return ByteSpan(data_.data() + Begin(i), ends_[i] - Begin(i));
}

UdpRecvBatch::UdpRecvBatch(size_t max_datagram, size_t reads)
    : max_datagram_(max_datagram), reads_(reads == 0 ? 1 : reads) {}

void UdpRecvBatch::Prepare(size_t slot_size) {
  // Storage is reallocated only when the slot size changes, so repeated calls with the same size
  // reuse it.
  if (slot_size != slot_size_) {
    slot_size_ = slot_size;
    storage_.assign(slot_size * reads_, 0);
  }
  items_.clear();
}

MutableByteSpan UdpRecvBatch::Slot(size_t i) {
  return MutableByteSpan(storage_.data() + i * slot_size_, slot_size_);
}

ByteSpan UdpRecvBatch::Datagram(size_t i) const {
  return ByteSpan(storage_.data() + items_[i].offset, items_[i].size);
}

bool UdpRecvBatch::Add(size_t slot, size_t offset, size_t size, const NetAddr& from) {
  // Checks both the datagram limit and that the bytes stay within the slot; slot i starts at i
  // times slot_size_.
  if (size > max_datagram_ || offset + size > slot_size_) return false;
  items_.push_back({slot * slot_size_ + offset, size, from});
  return true;
}

}  // namespace quillmoor::base
