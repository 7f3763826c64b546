#include "kcp/conn.h"

#include <algorithm>
#include <cstring>

namespace quillmoor::kcp {

const base::Error ErrDeadLink = base::Error::Fixed("kcp: enlace perdido");
const base::Error ErrIdleTimeout = base::Error::Fixed("kcp: tempo de inatividade esgotado");
const base::Error ErrPeerClosed = base::Error::Fixed("conexão encerrada pelo outro lado");
const base::Error ErrSendFailed = base::Error::Fixed("kcp: falha ao enviar");
const base::Error ErrConnClosed = base::Error::Fixed("kcp: conexão fechada");

// Made on each use: base::ErrTimeout is a global of another file, whose identity
// is not yet set while this file's globals are made.
base::Error DeadlineExceeded() { return base::ErrTimeout.Wrap("i/o timeout"); }

namespace {

constexpr int kCloseCopies = 3;

uint64_t Pack(const base::NetAddr& a) { return (uint64_t{a.ip} << 16) | a.port; }
base::NetAddr Unpack(uint64_t v) {
  return {static_cast<uint32_t>(v >> 16), static_cast<uint16_t>(v & 0xFFFF)};
}

Options WithDefaults(Options o) {
  if (o.MTU == 0) o.MTU = kDefaultMTU;
  if (o.SndWnd == 0) o.SndWnd = kDefaultWnd;
  if (o.RcvWnd == 0) o.RcvWnd = kDefaultWnd;
  if (o.IdleTimeout == base::Duration::zero()) o.IdleTimeout = kDefaultIdleTimeout;
  return o;
}

}  // namespace

base::Result<std::unique_ptr<Conn>> NewConn(std::unique_ptr<base::UdpSocket> pc,
                                            base::NetAddr raddr, uint32_t conv, Options opts) {
  opts = WithDefaults(std::move(opts));
  if (opts.MTU <= static_cast<int>(kOverhead) || opts.MTU > static_cast<int>(kMaxMtu)) {
    return base::Fail("kcp: MTU inválido");
  }
  // The socket may come with deadlines of its previous owner (e.g. the punching
  // step); the connection keeps its own, so they must not end its reader.
  pc->SetReadDeadline(base::kNoDeadline);
  pc->SetWriteDeadline(base::kNoDeadline);
  std::unique_ptr<Conn> c(new Conn(std::move(pc), raddr, conv, std::move(opts)));
  c->Start();
  return c;
}

Conn::Conn(std::unique_ptr<base::UdpSocket> pc, base::NetAddr raddr, uint32_t conv,
           Options opts)
    : pc_(std::move(pc)), raddr_(Pack(raddr)), opts_(std::move(opts)), last_recv_(base::Now()),
      last_sent_(last_recv_) {
  kcp_ = std::make_unique<KCP>(conv, [this](base::ByteSpan d) { Output(d); });
  kcp_->SetMtu(static_cast<uint32_t>(opts_.MTU));
  kcp_->WndSize(opts_.SndWnd, opts_.RcvWnd);
  kcp_->NoDelay(1, 10, 2, 1);
  kcp_->SetStreamMode(true);
}

void Conn::Start() {
  reader_ = std::jthread([this] { readLoop(); });
  updater_ = std::jthread([this] { updateLoop(); });
}

Conn::~Conn() {
  closeWith(ErrConnClosed);
  if (reader_.joinable()) reader_.join();
  if (updater_.joinable()) updater_.join();
}

// Engine output, always under mu_: collected, and sent by SendOut after the
// engine call (or here once a batch is full).
void Conn::Output(base::ByteSpan datagram) {
  if (datagram.empty()) return;
  out_.Add(datagram);
  if (out_.Count() >= kSendBatchDatagrams) SendOut();
}

void Conn::SendOut() {
  if (out_.Empty()) return;
  last_sent_ = base::Now();
  {
    std::lock_guard lock(write_mu_);
    (void)pc_->WriteBatch(out_, Unpack(raddr_.load(std::memory_order_relaxed)));
  }
  out_.Clear();
}

base::Status Conn::SendDatagram(base::ByteSpan datagram, const base::NetAddr& to) {
  std::lock_guard lock(write_mu_);
  return pc_->WriteTo(datagram, to);
}

void Conn::readLoop() {
  base::UdpRecvBatch batch(kReadBufferSize, kReadBatchReads);
  for (;;) {
    if (base::Status st = pc_->ReadBatch(batch); !st) {
      closeWith(st.error());
      return;
    }
    const bool peer_closed = Pick(batch);
    if (!picked_.empty()) {
      std::lock_guard lock(mu_);
      if (closed_) return;
      DeliverPicked(batch);
      cond_.notify_all();
    }
    if (peer_closed) {
      closeWith(ErrPeerClosed);
      return;
    }
  }
}

bool Conn::Pick(const base::UdpRecvBatch& batch) {
  picked_.clear();
  for (size_t i = 0; i < batch.Count(); ++i) {
    const base::ByteSpan d = batch.Datagram(i);
    if (opts_.IsClose && opts_.IsClose(d)) return true;
    if ((opts_.Filter && opts_.Filter(d, batch.From(i))) || d.size() < kOverhead) continue;
    picked_.push_back(static_cast<uint32_t>(i));
  }
  return false;
}

// Acknowledgements for the whole batch leave in one flush after it: ack-only,
// or full when that flush has data to send at once rather than at the next
// Write or update tick.
void Conn::DeliverPicked(const base::UdpRecvBatch& batch) {
  bool accepted = false;
  for (uint32_t i : picked_) accepted |= Deliver(batch.Datagram(i), batch.From(i));
  if (accepted) {
    const bool full = WindowHasRoom() || EarlyResendDue();
    kcp_->flush(full ? FlushMode::kFull : FlushMode::kAckOnly);
    advertised_ = FreeWindow();
  }
  SendOut();
}

// Queued data fits the peer's window (a window update or an acknowledgement
// opened it).
bool Conn::WindowHasRoom() const {
  const uint32_t window = std::min<uint32_t>(opts_.SndWnd, kcp_->rmt_wnd());
  return kcp_->SndQueueLen() > 0 && kcp_->snd_nxt() - kcp_->snd_una() < window;
}

// Nothing is queued and a sent segment was passed by a later acknowledgement:
// a full flush now retransmits it early (it moves no new segment), instead of
// the one at the next update tick.
bool Conn::EarlyResendDue() const {
  if (kcp_->SndQueueLen() > 0) return false;
  bool due = false;
  kcp_->snd_buf().ForEach([&due](const Segment& seg) {
    due = !seg.acked && seg.fastack > 0 && seg.fastack != kFastackDone;
    return !due;
  });
  return due;
}

// Under mu_: one datagram into the engine; a valid one counts as activity and
// moves raddr to its sender.
bool Conn::Deliver(base::ByteSpan datagram, const base::NetAddr& from) {
  if (kcp_->Input(datagram, false, false) != kOk) return false;
  last_recv_ = base::Now();
  if (Pack(from) != raddr_.load(std::memory_order_relaxed)) {
    raddr_.store(Pack(from), std::memory_order_relaxed);
  }
  return true;
}

void Conn::updateLoop() {
  std::unique_lock lock(mu_);
  base::TimePoint next = base::Now() + kUpdateTick;
  for (;;) {
    done_.wait_until(lock, next, [this] { return closed_; });
    if (closed_) return;
    const base::TimePoint now = base::Now();
    if (now < next) continue;  // woken early without a close
    next += kUpdateTick;
    if (next <= now) next = now + kUpdateTick;
    kcp_->Update();
    if (now - last_sent_ > opts_.IdleTimeout / 3) {
      kcp_->TellWindow();
      kcp_->flush(FlushMode::kAckOnly);
    }
    SendOut();
    const bool dead = kcp_->state() == kStateDeadLink;
    const bool idle = now - last_recv_ > opts_.IdleTimeout;
    cond_.notify_all();
    if (dead || idle) {
      lock.unlock();
      closeWith(dead ? ErrDeadLink : ErrIdleTimeout);
      return;
    }
  }
}

void Conn::closeWith(const base::Error& err) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    close_err_ = err;
    cond_.notify_all();
    done_.notify_all();
  }
  pc_->Close();
}

bool Conn::WaitUntil(std::unique_lock<std::mutex>& lock, base::TimePoint deadline) {
  if (deadline == base::kNoDeadline) {
    cond_.wait(lock);
    return true;
  }
  if (base::Now() >= deadline) return false;
  cond_.wait_until(lock, deadline);
  return true;
}

size_t Conn::TakePending(base::MutableByteSpan p) {
  const size_t n = std::min(p.size(), pending_end_ - pending_begin_);
  std::memcpy(p.data(), pkt_.data() + pending_begin_, n);
  pending_begin_ += n;
  return n;
}

base::Result<size_t> Conn::Read(base::MutableByteSpan p) {
  if (p.empty()) return 0;
  std::unique_lock lock(mu_);
  if (pending_begin_ < pending_end_) return TakePending(p);
  for (;;) {
    const int size = kcp_->PeekSize();
    if (size >= 0) {
      const size_t n =
          static_cast<size_t>(size) <= p.size() ? RecvReady(p) : RecvLarge(p, size);
      TellWindow();
      if (n > 0) return n;
      continue;  // only empty segments, which carry nothing
    }
    if (closed_) return base::Fail(*close_err_);
    if (!WaitUntil(lock, rdl_)) return base::Fail(DeadlineExceeded());
  }
}

// A segment larger than p: taken whole into pkt_, the rest kept as pending.
size_t Conn::RecvLarge(base::MutableByteSpan p, int size) {
  if (pkt_.size() < static_cast<size_t>(size)) pkt_.assign(size, 0);
  const int got = kcp_->Recv(base::MutableByteSpan(pkt_).first(size));
  pending_begin_ = 0;
  pending_end_ = static_cast<size_t>(std::max(got, 0));
  return TakePending(p);
}

uint32_t Conn::FreeWindow() const {
  const size_t queued = kcp_->RcvQueueLen();
  return queued >= kcp_->rcv_wnd() ? 0 : kcp_->rcv_wnd() - static_cast<uint32_t>(queued);
}

// After the reader took data: the peer learns of the room at once, rather than
// with the next acknowledgement (which it may be waiting for room to earn), when
// the receive queue was full (the engine asks for that itself) or when a quarter
// of the window has come free since the last advertisement.
void Conn::TellWindow() {
  const uint32_t free = FreeWindow();
  if (free >= advertised_ + kcp_->rcv_wnd() / 4) kcp_->TellWindow();
  if ((kcp_->probe() & kAskTell) == 0) return;
  kcp_->flush(FlushMode::kAckOnly);
  SendOut();
  advertised_ = free;
}

// Stream mode has no message boundaries, so one Read may take several segments.
size_t Conn::RecvReady(base::MutableByteSpan p) {
  size_t got = 0;
  for (int size; (size = kcp_->PeekSize()) >= 0 && static_cast<size_t>(size) <= p.size() - got;) {
    got += static_cast<size_t>(std::max(kcp_->Recv(p.subspan(got)), 0));
  }
  return got;
}

base::Result<size_t> Conn::Write(base::ByteSpan p) {
  std::unique_lock lock(mu_);
  size_t done = 0;
  while (done < p.size()) {
    while (kcp_->WaitSnd() >= 2 * opts_.SndWnd) {
      if (closed_) return base::Fail(*close_err_);
      if (!WaitUntil(lock, wdl_)) return base::Fail(DeadlineExceeded());
    }
    if (closed_) return base::Fail(*close_err_);
    const size_t chunk = std::min<size_t>(p.size() - done, kWriteChunkSegments * kcp_->mss());
    if (kcp_->Send(p.subspan(done, chunk)) < 0) return base::Fail(ErrSendFailed);
    kcp_->flush(FlushMode::kFull);
    SendOut();
    done += chunk;
  }
  return done;
}

void Conn::Close() {
  if (!opts_.CloseMsg.empty()) {
    bool send = false;
    {
      std::lock_guard lock(mu_);
      if (!closed_) {
        kcp_->flush(FlushMode::kFull);
        SendOut();
        send = true;
      }
    }
    if (send) {
      const base::NetAddr to = RemoteNetAddr();
      std::lock_guard lock(write_mu_);
      for (int i = 0; i < kCloseCopies; ++i) (void)pc_->WriteTo(opts_.CloseMsg, to);
    }
  }
  closeWith(ErrConnClosed);
}

void Conn::SetReadDeadline(base::TimePoint t) {
  std::lock_guard lock(mu_);
  rdl_ = t;
  cond_.notify_all();
}

void Conn::SetWriteDeadline(base::TimePoint t) {
  std::lock_guard lock(mu_);
  wdl_ = t;
  cond_.notify_all();
}

base::NetAddr Conn::RemoteNetAddr() const { return Unpack(raddr_.load(std::memory_order_relaxed)); }
std::string Conn::RemoteAddr() const { return RemoteNetAddr().ToString(); }
base::NetAddr Conn::LocalAddr() const { return pc_->LocalAddr(); }

}  // namespace quillmoor::kcp
