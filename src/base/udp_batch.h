#pragma once
// Batched UDP I/O: several datagrams per system call where the OS allows it.
//
// UdpSendBatch collects datagrams for one destination; UdpSocket::WriteBatch
// sends them in order. On Linux a batch goes out with sendmmsg, and runs of
// equal-sized datagrams (the last of a run may be shorter) as single messages
// with UDP segmentation offload (UDP_SEGMENT); the kernel still puts each
// datagram on the wire on its own, so the receiver sees exactly the datagrams
// added. A socket whose path refuses segmentation offload falls back to one
// message per datagram for the rest of its life. Elsewhere: one sendto each.
//
// UdpRecvBatch receives: UdpSocket::ReadBatch waits for at least one datagram
// and takes whatever else is already waiting, up to the batch's room. On Linux
// it uses recvmmsg, and asks the kernel to hand over trains of datagrams sent
// with segmentation offload coalesced (UDP_GRO); the batch splits them back into
// the original datagrams, so callers always see single datagrams in arrival
// order. The first ReadBatch switches the socket to coalesced receiving: from
// then on read that socket with ReadBatch only (ReadFrom would see trains).
//
// Datagrams longer than the batch's max_datagram are dropped by ReadBatch and
// never reported: anyone may send them, and they must not end a receiver.
//
// Threads: a batch object belongs to one thread at a time. WriteBatch and
// ReadBatch follow UdpSocket's rules (one reader and one writer at a time).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/net.h"

namespace quillmoor::base {

// Datagrams waiting to be sent, stored back to back. Clear keeps the memory, so
// a reused batch allocates nothing in steady use.
class UdpSendBatch {
 public:
  void Add(ByteSpan datagram);
  void Clear();
  size_t Count() const { return ends_.size(); }
  bool Empty() const { return ends_.empty(); }
  // Bytes of all datagrams together.
  size_t Size() const { return data_.size(); }
  ByteSpan Datagram(size_t i) const;
  // Start of datagram i in the shared storage (datagrams are contiguous).
  const uint8_t* Data(size_t i) const { return data_.data() + Begin(i); }

 private:
  size_t Begin(size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }

  Bytes data_;
  std::vector<uint32_t> ends_;
};

// Datagrams taken by one ReadBatch, each with its sender.
class UdpRecvBatch {
 public:
  // Datagrams above max_datagram bytes are dropped. `reads` is the number of
  // receive operations one ReadBatch may complete (each yields one datagram, or
  // one coalesced train on Linux); it bounds the memory the batch holds.
  UdpRecvBatch(size_t max_datagram, size_t reads);

  size_t Count() const { return items_.size(); }
  ByteSpan Datagram(size_t i) const;
  const NetAddr& From(size_t i) const { return items_[i].from; }
  size_t max_datagram() const { return max_datagram_; }
  size_t reads() const { return reads_; }

  // For the socket implementation: makes room for reads() slots of slot_size
  // bytes each, empties the batch, and records received datagrams.
  void Prepare(size_t slot_size);
  MutableByteSpan Slot(size_t i);
  // Adds `size` bytes at `offset` of slot i; false (dropped) when too long.
  bool Add(size_t slot, size_t offset, size_t size, const NetAddr& from);

 private:
  struct Item {
    size_t offset;  // into storage_
    size_t size;
    NetAddr from;
  };

  const size_t max_datagram_;
  const size_t reads_;
  size_t slot_size_ = 0;
  Bytes storage_;
  std::vector<Item> items_;
};

}  // namespace quillmoor::base
