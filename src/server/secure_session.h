#pragma once
// SecureSession: the server's end of a secure channel on an Asio socket — the
// responder handshake, then message frames carried in sealed records. Built on
// the I/O-free handshake and record code the clients use.
//
// Memory: an idle session holds only its two GCM contexts and a few small
// fields; record and frame buffers exist only while a record is in flight.
// Threads: one strand (the server's io_context thread). One reader coroutine and
// one writer coroutine may use a session at the same time.

#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "base/error.h"
#include "proto/frame.h"
#include "proto/msg.h"
#include "secure/config.h"
#include "secure/handshake_core.h"
#include "secure/record.h"
#include "server/async_io.h"

namespace quillmoor::server {

// Bytes that the partial frames of all sessions sharing it may hold together; a
// session whose next record would go over fails its read (and is closed).
struct FrameBudget {
  size_t limit = 0;
  size_t used = 0;
};

// The server's own error when the frame budget is spent.
extern const base::Error ErrFrameBudget;  // "servidor ocupado"

class SecureSession {
 public:
  // Runs the handshake as responder with `cfg` on `sock`, bounded by `deadline`.
  static asio::awaitable<base::Result<SecureSession>> Accept(asio::ip::tcp::socket& sock,
                                                             const secure::Config& cfg,
                                                             SteadyClock::time_point deadline);

  // Runs the handshake as initiator (used by load tools that play many devices).
  static asio::awaitable<base::Result<SecureSession>> Connect(asio::ip::tcp::socket& sock,
                                                              const secure::Config& cfg,
                                                              SteadyClock::time_point deadline);

  SecureSession(SecureSession&& o) noexcept;
  SecureSession& operator=(SecureSession&&) = delete;
  ~SecureSession();

  const crypto::Digest& Binding() const { return binding_; }

  // Frames longer than `max_frame` fail with proto::ErrFrameTooLarge as soon as
  // their header arrives; the bytes of a frame in progress count against `budget`
  // (none: no shared limit). The default is the protocol's 1 MiB and no budget.
  void Limit(uint32_t max_frame, FrameBudget* budget) {
    max_frame_ = max_frame;
    budget_ = budget;
  }

  // Reads the next message frame (which may span several records) before
  // `deadline` (kNoDeadline: no limit of its own). Errors: the socket's, a record
  // error (the session is then unusable), proto::ErrFrameTooLarge, or a decoding
  // error.
  asio::awaitable<base::Result<proto::Msg>> ReadMsg(asio::ip::tcp::socket& sock,
                                                    SteadyClock::time_point deadline);

  // Seals `data` as records and writes them before `deadline`.
  asio::awaitable<base::Status> Write(asio::ip::tcp::socket& sock, base::ByteSpan data,
                                      SteadyClock::time_point deadline);
  asio::awaitable<base::Status> WriteMsg(asio::ip::tcp::socket& sock, const proto::Msg& m,
                                         SteadyClock::time_point deadline);

 private:
  SecureSession(secure::RecordSealer s, secure::RecordOpener o, crypto::Digest b)
      : sealer_(std::move(s)), opener_(std::move(o)), binding_(b) {}
  // Takes `n` more bytes of the budget for pending_; false when it has not that much.
  bool Charge(size_t n);
  // Drops the first `n` bytes of pending_ and gives them back to the budget.
  void Consume(size_t n);
  static base::Result<SecureSession> FromEstablished(const secure::Established& est);

  // Appends the plaintext of the next record to pending_.
  asio::awaitable<base::Status> ReadRecord(asio::ip::tcp::socket& sock,
                                           SteadyClock::time_point deadline);
  // Ensures pending_ holds at least n bytes.
  asio::awaitable<base::Status> Fill(asio::ip::tcp::socket& sock, size_t n,
                                     SteadyClock::time_point deadline);

  secure::RecordSealer sealer_;
  secure::RecordOpener opener_;
  crypto::Digest binding_;
  base::Bytes pending_;  // plaintext received and not yet consumed
  uint32_t max_frame_ = proto::kMaxFrameLength;
  FrameBudget* budget_ = nullptr;
  size_t charged_ = 0;  // bytes of pending_ counted in budget_
};

// A socket error as a base::Error (timed_out and eof keep their identities).
base::Error SocketError(const std::error_code& ec);

}  // namespace quillmoor::server
