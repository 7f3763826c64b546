#pragma once
// Errors and results.
//
// An Error carries the text a user may see and, for the fixed errors that callers
// compare, an identity. Fixed errors are namespace-scope constants made with
// Error::Fixed; comparison is by identity (Is / ==), never by text. Wrapping
// ("handshake: " + inner text) keeps the identity of the wrapped error, so
// err.Is(ErrEOF) still holds after Wrap.
//
// Operations return Result<T> = std::expected<T, Error>; Status is Result<void>.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace quillmoor::base {

class Error {
 public:
  // An ad-hoc error: it has no identity and matches no fixed error.
  explicit Error(std::string text) : text_(std::move(text)) {}

  // A fixed error with a fresh identity. Call once per error, at namespace scope.
  static Error Fixed(std::string text);

  const std::string& Text() const { return text_; }

  // True when this error is `fixed` or wraps it.
  bool Is(const Error& fixed) const { return id_ != 0 && id_ == fixed.id_; }

  // "prefix: text", keeping this error's identity.
  Error Wrap(std::string_view prefix) const;

  // Identity comparison; two ad-hoc errors are never equal.
  friend bool operator==(const Error& a, const Error& b) { return a.Is(b); }

 private:
  Error(std::string text, uint32_t id) : text_(std::move(text)), id_(id) {}

  std::string text_;
  uint32_t id_ = 0;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}

// Fixed errors of the I/O layer, shared by every Stream implementation.
extern const Error ErrEOF;            // the peer ended the stream cleanly
extern const Error ErrUnexpectedEOF;  // the stream ended inside a unit that had begun
extern const Error ErrTimeout;        // a deadline passed (the operation may be retried)
extern const Error ErrClosed;         // the local side closed the stream or socket
extern const Error ErrCanceled;       // a Context was cancelled

}  // namespace quillmoor::base
