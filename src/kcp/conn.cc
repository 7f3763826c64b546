#include "kcp/conn.h"

#include <algorithm>
#include <cstring>

namespace quillmoor::kcp {

const base::Error ErrDeadLink = base::Error::Fixed("kcp: enlace perdido");
const base::Error ErrIdleTimeout = base::Error::Fixed("kcp: tempo de inatividade esgotado");
const base::Error ErrPeerClosed = base::Error::Fixed("conexão encerrada pelo outro lado");
const base::Error ErrSendFailed = base::Error::Fixed("kcp: falha ao enviar");
const base::Error ErrConnClosed = base::Error::Fixed("kcp: conexão fechada");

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
  std::unique_ptr<Conn> c(new Conn(std::move(pc), raddr, conv, std::move(opts)));
  c->Start();
  return c;
}

Conn::Conn(std::unique_ptr<base::UdpSocket> pc, base::NetAddr raddr, uint32_t conv,
           Options opts)
    : pc_(std::move(pc)), raddr_(Pack(raddr)), opts_(std::move(opts)), last_recv_(base::Now()) {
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

// Engine output, always under mu_.
void Conn::Output(base::ByteSpan datagram) {
  if (datagram.empty()) return;
  std::lock_guard lock(write_mu_);
  (void)pc_->WriteTo(datagram, Unpack(raddr_.load(std::memory_order_relaxed)));
}

base::Status Conn::SendDatagram(base::ByteSpan datagram, const base::NetAddr& to) {
  std::lock_guard lock(write_mu_);
  return pc_->WriteTo(datagram, to);
}

void Conn::readLoop() {
  base::Bytes buf(kReadBufferSize);
  for (;;) {
    base::NetAddr from;
    base::Result<size_t> n = pc_->ReadFrom(buf, &from);
    if (!n) {
      // Anyone can send an oversized datagram; it must not end the connection.
      if (n.error().Is(base::ErrDatagramTooLarge)) continue;
      closeWith(n.error());
      return;
    }
    const base::ByteSpan d(buf.data(), *n);
    if (opts_.IsClose && opts_.IsClose(d)) {
      closeWith(ErrPeerClosed);
      return;
    }
    if ((opts_.Filter && opts_.Filter(d, from)) || d.size() < kOverhead) continue;
    std::lock_guard lock(mu_);
    if (closed_) return;
    Deliver(d, from);
    cond_.notify_all();
  }
}

// Under mu_: one datagram into the engine; a valid one counts as activity and
// moves raddr to its sender.
void Conn::Deliver(base::ByteSpan datagram, const base::NetAddr& from) {
  if (kcp_->Input(datagram, false, true) != kOk) return;
  last_recv_ = base::Now();
  if (Pack(from) != raddr_.load(std::memory_order_relaxed)) {
    raddr_.store(Pack(from), std::memory_order_relaxed);
  }
  kcp_->flush(FlushMode::kAckOnly);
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
    if (size == 0) {
      kcp_->Recv({});  // an empty segment carries nothing; drop it
      continue;
    }
    if (size > 0 && static_cast<size_t>(size) <= p.size()) {
      return static_cast<size_t>(kcp_->Recv(p));
    }
    if (size > 0) {
      if (pkt_.size() < static_cast<size_t>(size)) pkt_.assign(size, 0);
      const int got = kcp_->Recv(base::MutableByteSpan(pkt_).first(size));
      pending_begin_ = 0;
      pending_end_ = static_cast<size_t>(std::max(got, 0));
      return TakePending(p);
    }
    if (closed_) return base::Fail(*close_err_);
    if (!WaitUntil(lock, rdl_)) return base::Fail(base::ErrTimeout);
  }
}

base::Result<size_t> Conn::Write(base::ByteSpan p) {
  std::unique_lock lock(mu_);
  size_t done = 0;
  while (done < p.size()) {
    while (kcp_->WaitSnd() >= 2 * opts_.SndWnd) {
      if (closed_) return base::Fail(*close_err_);
      if (!WaitUntil(lock, wdl_)) return base::Fail(base::ErrTimeout);
    }
    if (closed_) return base::Fail(*close_err_);
    const size_t chunk = std::min<size_t>(p.size() - done, kWriteChunkSegments * kcp_->mss());
    if (kcp_->Send(p.subspan(done, chunk)) < 0) return base::Fail(ErrSendFailed);
    kcp_->flush(FlushMode::kFull);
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
