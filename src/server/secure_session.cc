#include "server/secure_session.h"

#include <asio/error.hpp>
#include <algorithm>
#include <cstring>
#include <utility>

#include "proto/frame.h"
#include "secure/errors.h"

namespace quillmoor::server {

using base::Fail;
using base::Result;
using base::Status;

const base::Error ErrFrameBudget = base::Error::Fixed("servidor ocupado");

SecureSession::SecureSession(SecureSession&& o) noexcept
    : sealer_(std::move(o.sealer_)),
      opener_(std::move(o.opener_)),
      binding_(o.binding_),
      pending_(std::move(o.pending_)),
      max_frame_(o.max_frame_),
      budget_(o.budget_),
      charged_(std::exchange(o.charged_, 0)) {}

SecureSession::~SecureSession() {
  if (budget_) budget_->used -= charged_;
}

bool SecureSession::Charge(size_t n) {
  if (!budget_) return true;
  if (budget_->used + n > budget_->limit) return false;
  budget_->used += n;
  charged_ += n;
  return true;
}

void SecureSession::Consume(size_t n) {
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(n));
  if (pending_.empty()) base::Bytes().swap(pending_);  // idle sessions hold no buffer
  if (!budget_) return;
  const size_t back = std::min(n, charged_);
  budget_->used -= back;
  charged_ -= back;
}

namespace {

// Reads `length` bytes into `out`, growing it only as the bytes arrive, so that a
// length announced but never sent costs next to nothing.
asio::awaitable<std::error_code> ReadGrowing(asio::ip::tcp::socket& sock, base::Bytes& out,
                                            size_t length, SteadyClock::time_point deadline) {
  constexpr size_t kFirstStep = 4096;
  while (out.size() < length) {
    const size_t have = out.size();
    out.resize(have + std::min(length - have, std::max(have, kFirstStep)));
    if (auto ec = co_await ReadExact(sock, base::MutableByteSpan(out).subspan(have), deadline)) {
      co_return ec;
    }
  }
  co_return std::error_code{};
}

}  // namespace

base::Error SocketError(const std::error_code& ec) {
  if (ec == std::errc::timed_out) return base::ErrTimeout;
  if (ec == asio::error::eof) return base::ErrEOF;
  if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
    return base::ErrClosed;
  }
  return base::Error(ec.message());
}

asio::awaitable<Result<SecureSession>> SecureSession::Accept(asio::ip::tcp::socket& sock,
                                                            const secure::Config& cfg,
                                                            SteadyClock::time_point deadline) {
  auto responder = secure::Responder::Start(cfg);
  if (!responder) co_return Fail(responder.error());
  secure::Hello hello;
  if (auto ec = co_await ReadExact(sock, hello, deadline)) {
    co_return Fail(SocketError(ec).Wrap("handshake"));
  }
  auto reply = responder->OnPeerHello(hello);
  if (!reply) co_return Fail(reply.error());
  if (auto ec = co_await WriteAll(sock, *reply, deadline)) co_return Fail(SocketError(ec));
  if (auto st = responder->Agree(); !st) co_return Fail(st.error());
  secure::Confirmation confirm_i;
  if (auto ec = co_await ReadExact(sock, confirm_i, deadline)) {
    co_return Fail(SocketError(ec).Wrap("handshake"));
  }
  auto answer = responder->OnConfirmI(confirm_i);
  if (auto ec = co_await WriteAll(sock, answer.reply, deadline)) co_return Fail(SocketError(ec));
  if (!answer.outcome) co_return Fail(answer.outcome.error());
  co_return FromEstablished(*answer.outcome);
}

asio::awaitable<Result<SecureSession>> SecureSession::Connect(asio::ip::tcp::socket& sock,
                                                             const secure::Config& cfg,
                                                             SteadyClock::time_point deadline) {
  auto initiator = secure::Initiator::Start(cfg);
  if (!initiator) co_return Fail(initiator.error());
  if (auto ec = co_await WriteAll(sock, initiator->OwnHello(), deadline)) {
    co_return Fail(SocketError(ec));
  }
  secure::Hello hello;
  if (auto ec = co_await ReadExact(sock, hello, deadline)) {
    co_return Fail(SocketError(ec).Wrap("handshake"));
  }
  if (auto st = initiator->OnPeerHello(hello); !st) co_return Fail(st.error());
  if (initiator->ExpectsSignature()) {
    uint8_t signature[secure::kSignatureSize];
    if (auto ec = co_await ReadExact(sock, signature, deadline)) {
      co_return Fail(SocketError(ec).Wrap("handshake"));
    }
    if (auto st = initiator->OnSignature(signature); !st) co_return Fail(st.error());
  }
  auto confirm = initiator->Confirm();
  if (!confirm) co_return Fail(confirm.error());
  if (auto ec = co_await WriteAll(sock, *confirm, deadline)) co_return Fail(SocketError(ec));
  uint8_t verdict = 0;
  if (co_await ReadExact(sock, {&verdict, 1}, deadline)) co_return Fail(secure::ErrWrongPassword);
  if (auto st = initiator->OnVerdict(verdict); !st) co_return Fail(st.error());
  secure::Confirmation confirm_r;
  if (co_await ReadExact(sock, confirm_r, deadline)) co_return Fail(secure::ErrWrongPassword);
  auto est = initiator->OnConfirmR(confirm_r);
  if (!est) co_return Fail(est.error());
  co_return FromEstablished(*est);
}

Result<SecureSession> SecureSession::FromEstablished(const secure::Established& est) {
  auto sealer = secure::RecordSealer::Create(est.send_key);
  auto opener = secure::RecordOpener::Create(est.recv_key);
  if (!sealer) return Fail(sealer.error());
  if (!opener) return Fail(opener.error());
  return SecureSession(std::move(*sealer), std::move(*opener), est.binding);
}

asio::awaitable<Status> SecureSession::ReadRecord(asio::ip::tcp::socket& sock,
                                                  SteadyClock::time_point deadline) {
  uint8_t header[secure::kRecordHeaderSize];
  if (auto ec = co_await ReadExact(sock, header, deadline)) co_return Fail(SocketError(ec));
  auto length = opener_.CheckHeader(header);
  if (!length) co_return Fail(length.error());
  base::Bytes body;  // lives only while this record is in flight
  if (auto ec = co_await ReadGrowing(sock, body, *length, deadline)) co_return Fail(SocketError(ec));
  auto plain = opener_.Open(header, body);
  if (!plain) co_return Fail(plain.error());
  if (!Charge(plain->size())) co_return Fail(ErrFrameBudget);
  pending_.insert(pending_.end(), plain->begin(), plain->end());
  co_return Status{};
}

asio::awaitable<Status> SecureSession::Fill(asio::ip::tcp::socket& sock, size_t n,
                                            SteadyClock::time_point deadline) {
  while (pending_.size() < n) {
    if (auto st = co_await ReadRecord(sock, deadline); !st) co_return st;
  }
  co_return Status{};
}

asio::awaitable<Result<proto::Msg>> SecureSession::ReadMsg(asio::ip::tcp::socket& sock,
                                                          SteadyClock::time_point deadline) {
  if (auto st = co_await Fill(sock, proto::kFrameHeaderSize, deadline); !st) {
    co_return Fail(st.error());
  }
  const uint32_t n = base::LoadBE32(pending_.data());
  if (n > max_frame_) co_return Fail(proto::ErrFrameTooLarge);
  const size_t total = proto::kFrameHeaderSize + n;
  if (auto st = co_await Fill(sock, total, deadline); !st) co_return Fail(st.error());
  auto msg = proto::DecodeMsg(base::AsChars(base::ByteSpan(pending_).subspan(4, n)));
  Consume(total);
  co_return msg;
}

asio::awaitable<Status> SecureSession::Write(asio::ip::tcp::socket& sock, base::ByteSpan data,
                                             SteadyClock::time_point deadline) {
  const size_t records = (data.size() + secure::kMaxRecordPlaintext - 1) / secure::kMaxRecordPlaintext;
  base::Bytes out(data.size() + records * (secure::kRecordHeaderSize + secure::kRecordTagSize));
  size_t used = 0;
  for (size_t off = 0; off < data.size(); off += secure::kMaxRecordPlaintext) {
    const auto chunk = data.subspan(off, std::min(secure::kMaxRecordPlaintext, data.size() - off));
    auto sealed = sealer_.Seal(chunk, base::MutableByteSpan(out).subspan(used));
    if (!sealed) co_return Fail(sealed.error());
    used += *sealed;
  }
  if (auto ec = co_await WriteAll(sock, base::ByteSpan(out).first(used), deadline)) {
    co_return Fail(SocketError(ec));
  }
  co_return Status{};
}

asio::awaitable<Status> SecureSession::WriteMsg(asio::ip::tcp::socket& sock, const proto::Msg& m,
                                                SteadyClock::time_point deadline) {
  auto frame = proto::EncodeFrame(m);
  if (!frame) co_return Fail(frame.error());
  co_return co_await Write(sock, *frame, deadline);
}

}  // namespace quillmoor::server
