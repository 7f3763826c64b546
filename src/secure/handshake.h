#pragma once
// The secure handshake over a blocking stream, and the two entry points that turn
// a carrying stream into a Conn. See handshake_core.h for the messages.
//
// Every function here blocks the calling thread for the whole handshake, bounded
// by Config::Timeout (15 s when zero): the carrier's read and write deadlines are
// set to now + Timeout at the start and cleared (kNoDeadline) on every way out.
// The handshake never closes the carrier.
//
// Errors: ErrWrongPassword, ErrTooManyAttempts, ErrServerIdentity and
// ErrIncompatible as the protocol says; a failed read of a hello, signature or
// confirmation is "handshake: " + the read error (keeping its identity, e.g.
// base::ErrEOF or base::ErrTimeout); write errors and X25519 failures come back
// unchanged.

#include <memory>

#include "base/stream.h"
#include "secure/config.h"
#include "secure/conn.h"
#include "secure/handshake_core.h"

namespace quillmoor::secure {

// Runs the handshake on `conn` as initiator or responder.
base::Result<Established> Handshake(base::Stream& conn, bool initiator, const Config& cfg);

// Initiator. On success the returned Conn owns the carrier and `raw` is left
// empty; on failure `raw` still holds it, for the caller to close.
base::Result<std::unique_ptr<Conn>> Client(std::unique_ptr<base::Stream>& raw, const Config& cfg);

// Responder; ownership as for Client.
base::Result<std::unique_ptr<Conn>> Server(std::unique_ptr<base::Stream>& raw, const Config& cfg);

}  // namespace quillmoor::secure
