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
#include "proto/msg.h"
#include "secure/config.h"
#include "secure/handshake_core.h"
#include "secure/record.h"
#include "server/async_io.h"

namespace quillmoor::server {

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

  const crypto::Digest& Binding() const { return binding_; }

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
};

// A socket error as a base::Error (timed_out and eof keep their identities).
base::Error SocketError(const std::error_code& ec);

}  // namespace quillmoor::server
