// Batched UDP I/O on Linux: sendmmsg with segmentation offload (UDP_SEGMENT) for
// runs of equal-sized datagrams, recvmmsg with coalesced receiving (UDP_GRO).

#include <netinet/udp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/socket_core.h"
#include "base/udp_batch.h"

namespace quillmoor::base {
namespace {

constexpr size_t kMaxMessages = 64;       // messages per sendmmsg / recvmmsg call
constexpr size_t kMaxTrainSegments = 64;  // the kernel's limit on older versions
constexpr size_t kMaxTrainBytes = 65507;  // largest IPv4 UDP payload
constexpr size_t kTrainSlot = 65536;      // room for one coalesced train

constexpr uint8_t kModeTrains = 1;
constexpr uint8_t kModeSingle = 2;

// Number of datagrams from `first` that can travel as one train: equal sizes,
// the last one possibly shorter, within the kernel's limits.
size_t TrainLength(const UdpSendBatch& b, size_t first) {
  const size_t size = b.Datagram(first).size();
  if (size == 0) return 1;
  size_t n = 1, bytes = size;
  while (first + n < b.Count() && n < kMaxTrainSegments) {
    const size_t next = b.Datagram(first + n).size();
    if (next == 0 || next > size || bytes + next > kMaxTrainBytes) break;
    ++n;
    bytes += next;
    if (next < size) break;
  }
  return n;
}

// The messages of one sendmmsg call.
struct SendPlan {
  mmsghdr msgs[kMaxMessages];
  iovec iovs[kMaxMessages];
  alignas(cmsghdr) unsigned char control[kMaxMessages][CMSG_SPACE(sizeof(uint16_t))];
  size_t first[kMaxMessages + 1];  // datagram where message i starts; [count] = end
  size_t count = 0;

  bool IsTrain(size_t i) const { return first[i + 1] - first[i] > 1; }
};

void AddTrainHeader(msghdr& h, unsigned char* control, uint16_t segment) {
  h.msg_control = control;
  h.msg_controllen = CMSG_SPACE(sizeof segment);
  cmsghdr* cm = CMSG_FIRSTHDR(&h);
  cm->cmsg_level = SOL_UDP;
  cm->cmsg_type = UDP_SEGMENT;
  cm->cmsg_len = CMSG_LEN(sizeof segment);
  std::memcpy(CMSG_DATA(cm), &segment, sizeof segment);
}

// Plans the messages for the datagrams from `next` on.
void MakePlan(SendPlan& p, const UdpSendBatch& b, size_t next, bool trains, SockAddr& dst) {
  p.count = 0;
  while (next < b.Count() && p.count < kMaxMessages) {
    const size_t i = p.count++;
    const size_t n = trains ? TrainLength(b, next) : 1;
    const ByteSpan last = b.Datagram(next + n - 1);
    const size_t bytes = static_cast<size_t>(last.data() + last.size() - b.Data(next));
    p.iovs[i] = {const_cast<uint8_t*>(b.Data(next)), bytes};
    msghdr& h = p.msgs[i].msg_hdr;
    h = {};
    h.msg_name = &dst.storage;
    h.msg_namelen = dst.len;
    h.msg_iov = &p.iovs[i];
    h.msg_iovlen = 1;
    if (n > 1) AddTrainHeader(h, p.control[i], static_cast<uint16_t>(b.Datagram(next).size()));
    p.first[i] = next;
    next += n;
  }
  p.first[p.count] = next;
}

// Errors by which a kernel or a path refuses segmentation offload.
bool RefusesOffload(int err) {
  return err == EINVAL || err == EIO || err == ENOPROTOOPT || err == EOPNOTSUPP;
}

// The messages of one recvmmsg call.
struct RecvPlan {
  mmsghdr msgs[kMaxMessages];
  iovec iovs[kMaxMessages];
  sockaddr_storage from[kMaxMessages];
  alignas(cmsghdr) unsigned char control[kMaxMessages][CMSG_SPACE(sizeof(int))];
};

void InitRecvPlan(RecvPlan& p, UdpRecvBatch& b, size_t reads) {
  for (size_t i = 0; i < reads; ++i) {
    const MutableByteSpan slot = b.Slot(i);
    p.iovs[i] = {slot.data(), slot.size()};
    msghdr& h = p.msgs[i].msg_hdr;
    h = {};
    h.msg_name = &p.from[i];
    h.msg_namelen = sizeof p.from[i];
    h.msg_iov = &p.iovs[i];
    h.msg_iovlen = 1;
    h.msg_control = p.control[i];
    h.msg_controllen = sizeof p.control[i];
  }
}

// The datagram size of a coalesced train, or 0 when the message is one datagram.
size_t TrainSegment(const msghdr& h) {
  for (const cmsghdr* cm = CMSG_FIRSTHDR(&h); cm != nullptr;
       cm = CMSG_NXTHDR(const_cast<msghdr*>(&h), const_cast<cmsghdr*>(cm))) {
    if (cm->cmsg_level == SOL_UDP && cm->cmsg_type == UDP_GRO) {
      int size = 0;
      std::memcpy(&size, CMSG_DATA(cm), sizeof size);
      return size > 0 ? static_cast<size_t>(size) : 0;
    }
  }
  return 0;
}

// Adds the datagrams of received message `i` (one, or a train split up).
void TakeMessage(UdpRecvBatch& b, size_t i, const mmsghdr& m) {
  const msghdr& h = m.msg_hdr;
  if ((h.msg_flags & MSG_TRUNC) != 0) return;  // longer than the slot: dropped
  SockAddr src;
  std::memcpy(&src.storage, h.msg_name, h.msg_namelen);
  src.len = h.msg_namelen;
  const NetAddr from = ToNetAddr(src);
  const size_t len = m.msg_len;
  const size_t segment = TrainSegment(h);
  if (segment == 0 || segment >= len) {
    b.Add(i, 0, len, from);
    return;
  }
  for (size_t at = 0; at < len; at += segment) b.Add(i, at, std::min(segment, len - at), from);
}

}  // namespace

Status UdpSocket::WriteBatch(const UdpSendBatch& batch, const NetAddr& to) {
  SocketCore& c = *core_;
  SocketUse use(c);
  if (auto st = use.Ready(kWriteDir); !st) return st;
  SockAddr dst = ToSockAddr(to);
  SendPlan plan;
  size_t next = 0;
  while (next < batch.Count()) {
    const bool trains = !no_segment_offload_.load(std::memory_order_relaxed);
    MakePlan(plan, batch, next, trains, dst);
    const int n = ::sendmmsg(c.sock, plan.msgs, static_cast<unsigned>(plan.count), MSG_NOSIGNAL);
    if (n > 0) {
      next = plan.first[n];
      continue;
    }
    const int err = errno;
    if (plan.IsTrain(0) && RefusesOffload(err)) {
      no_segment_offload_.store(true, std::memory_order_relaxed);
      continue;
    }
    if (auto st = c.AfterFailure(kWriteDir, err, to.ToString()); !st) return st;
  }
  return {};
}

Status UdpSocket::ReadBatch(UdpRecvBatch& batch) {
  SocketCore& c = *core_;
  SocketUse use(c);
  if (auto st = use.Ready(kReadDir); !st) return st;
  if (receive_mode_.load(std::memory_order_relaxed) == 0) {
    const int on = 1;
    const bool ok = ::setsockopt(c.sock, SOL_UDP, UDP_GRO, &on, sizeof on) == 0;
    receive_mode_.store(ok ? kModeTrains : kModeSingle, std::memory_order_relaxed);
  }
  const bool trains = receive_mode_.load(std::memory_order_relaxed) == kModeTrains;
  // One byte beyond the limit, so that a datagram just too long shows as such.
  batch.Prepare(trains ? kTrainSlot : batch.max_datagram() + 1);
  const size_t reads = std::min(batch.reads(), kMaxMessages);
  RecvPlan plan;
  for (;;) {
    InitRecvPlan(plan, batch, reads);
    const int n = ::recvmmsg(c.sock, plan.msgs, static_cast<unsigned>(reads), 0, nullptr);
    if (n > 0) {
      for (int i = 0; i < n; ++i) TakeMessage(batch, static_cast<size_t>(i), plan.msgs[i]);
      if (batch.Count() > 0) return {};
      continue;  // everything was too long; wait for more
    }
    const int err = n == 0 ? EAGAIN : errno;
    if (auto st = c.AfterFailure(kReadDir, err, c.local_text); !st) return st;
  }
}

}  // namespace quillmoor::base
