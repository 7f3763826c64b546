#pragma once
// The handshake's computations, without I/O: hello records, the transcript, the
// key schedule, the confirmations and the verdict, as two small state machines
// (Initiator, Responder) that take the peer's bytes and say what to send. The
// blocking Handshake (handshake.h) drives them over a base::Stream; the
// rendezvous server drives them from its coroutines.
//
// Message order (I = initiator, R = responder):
//   I -> R  hello (52)
//   R -> I  hello (52), then the signature (64) when R has an Identity
//   I -> R  confirm-i (32)
//   R -> I  verdict byte; after verdict 1, confirm-r (32)
//
// Driving an Initiator:
//   auto i = Initiator::Start(cfg);            write i->OwnHello()
//   read 52;  i->OnPeerHello(bytes)            (ErrIncompatible)
//   if (i->ExpectsSignature()) { read 64; i->OnSignature(bytes) }  (ErrServerIdentity)
//   auto c = i->Confirm();                     write *c   (X25519 failures)
//   read 1;   i->OnVerdict(byte)               (ErrTooManyAttempts, ErrWrongPassword)
//   read 32;  auto est = i->OnConfirmR(bytes)  (ErrWrongPassword)
// A failed read of the verdict byte means ErrWrongPassword; other failed reads
// are the caller's to report ("handshake: " + the read error).
//
// Driving a Responder:
//   auto r = Responder::Start(cfg);
//   read 52;  auto reply = r->OnPeerHello(bytes)   write *reply (52 or 116 bytes)
//   r->Agree()                                     (X25519 failures)
//   read 32;  auto answer = r->OnConfirmI(bytes)   write answer.reply (1 or 33 bytes),
//                                                  then answer.outcome is the result
//
// Calls out of this order fail with an error and change nothing. The objects are
// movable values, used by one thread at a time; they wipe their secrets when
// destroyed.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/error.h"
#include "crypto/sha256.h"
#include "crypto/x25519.h"
#include "secure/config.h"
#include "secure/record.h"

namespace quillmoor::secure {

inline constexpr size_t kHelloSize = 52;
inline constexpr size_t kSignatureSize = 64;
inline constexpr size_t kConfirmSize = 32;
inline constexpr std::string_view kHelloMagic = "MDS1";

using Hello = std::array<uint8_t, kHelloSize>;
using Confirmation = std::array<uint8_t, kConfirmSize>;

// The verdict byte of the responder.
enum class Verdict : uint8_t { kNoMatch = 0, kAccepted = 1, kLocked = 2 };

// SHA-256 over "quillmoor-v1|", the label, "|", hello a, hello b.
crypto::Digest Transcript(std::string_view label, const Hello& a, const Hello& b);

// The keys and confirmations for one candidate key K (step 6).
struct KeySchedule {
  RecordKey key_i2r;
  RecordKey key_r2i;
  Confirmation confirm_i;
  Confirmation confirm_r;
};
// PRK = HKDF-Extract(salt = T, ikm = S || K), then the four expansions.
base::Result<KeySchedule> Schedule(const crypto::X25519Key& shared, const crypto::Digest& t,
                                   base::ByteSpan psk);

// What a successful handshake leaves: enough to build a Conn.
struct Established {
  crypto::Digest binding{};  // T, the channel binding
  int matched = 0;           // index of the matching candidate key (0 on the initiator)
  RecordKey send_key{};      // seals this end's records
  RecordKey recv_key{};      // opens the peer's records
};

// A fresh ephemeral key pair and hello record.
struct Ephemeral {
  crypto::X25519KeyPair keys;
  Hello hello{};
};
base::Result<Ephemeral> NewEphemeral();

// The X25519 public key carried in bytes 4-35 of a hello record.
crypto::X25519Key HelloPublicKey(const Hello& hello);

// A state machine was called out of the documented order (a caller's fault).
extern const base::Error ErrOutOfOrder;

// ErrIncompatible unless `hello` is kHelloSize bytes starting with "MDS1".
base::Status CheckHello(base::ByteSpan hello);

class Initiator {
 public:
  static base::Result<Initiator> Start(const Config& cfg);
  ~Initiator();
  Initiator(Initiator&&) = default;
  Initiator& operator=(Initiator&&) = default;

  const Hello& OwnHello() const { return own_.hello; }
  base::Status OnPeerHello(base::ByteSpan hello);
  bool ExpectsSignature() const { return verify_key_.has_value(); }
  base::Status OnSignature(base::ByteSpan signature);
  // Key agreement and the schedule with the PSK; returns confirm-i to send.
  base::Result<Confirmation> Confirm();
  // Ok when verdict 1 (confirm-r follows); ErrTooManyAttempts for 2;
  // ErrWrongPassword for anything else.
  base::Status OnVerdict(uint8_t verdict);
  base::Result<Established> OnConfirmR(base::ByteSpan confirm_r);

 private:
  enum class Step { kPeerHello, kSignature, kConfirm, kVerdict, kConfirmR, kDone };
  Initiator() = default;
  base::Status Expect(Step step) const;

  Step step_ = Step::kPeerHello;
  std::string label_;
  base::Bytes psk_;
  std::optional<crypto::Ed25519PublicKey> verify_key_;
  Ephemeral own_;
  Hello peer_{};
  crypto::Digest t_{};
  KeySchedule schedule_{};
};

class Responder {
 public:
  struct Answer {
    base::Bytes reply;                  // verdict byte (+ confirm-r): send it first
    base::Result<Established> outcome;  // then the handshake's result
  };

  static base::Result<Responder> Start(const Config& cfg);
  ~Responder();
  Responder(Responder&&) = default;
  Responder& operator=(Responder&&) = default;

  // Checks I's hello; returns R's hello, followed by the signature when an
  // Identity is set.
  base::Result<base::Bytes> OnPeerHello(base::ByteSpan hello);
  // Key agreement (step 5).
  base::Status Agree();
  // Asks Locked, tries the candidate keys, and answers.
  Answer OnConfirmI(base::ByteSpan confirm_i);

 private:
  enum class Step { kPeerHello, kAgree, kConfirmI, kDone };
  Responder() = default;
  base::Status Expect(Step step) const;
  Answer Refuse(Verdict v, const base::Error& e);

  Step step_ = Step::kPeerHello;
  std::string label_;
  std::vector<base::Bytes> candidates_;
  std::optional<crypto::Ed25519PrivateKey> identity_;
  std::function<bool()> locked_;
  Ephemeral own_;
  Hello peer_{};
  crypto::Digest t_{};
  crypto::X25519Key shared_{};
};

}  // namespace quillmoor::secure
