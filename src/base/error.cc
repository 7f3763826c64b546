/*
 * Creates fixed errors with process-unique ids, wraps errors under a text prefix, and defines the
 * I/O layer's fixed errors.
 */
#include "base/error.h"

#include <atomic>

namespace quillmoor::base {
namespace {
// Starts at 1 because id 0 marks ad-hoc errors, which Is never matches.
constinit std::atomic<uint32_t> next_error_id{1};
}  // namespace

Error Error::Fixed(std::string text) {
  return Error(std::move(text), next_error_id.fetch_add(1, std::memory_order_relaxed));
}

Error Error::Wrap(std::string_view prefix) const {
  std::string text;
  // Two bytes for ": ".
  text.reserve(prefix.size() + 2 + text_.size());
  text.append(prefix).append(": ").append(text_);
  return Error(std::move(text), id_);
}

const Error ErrEOF = Error::Fixed("EOF");
const Error ErrUnexpectedEOF = Error::Fixed("EOF inesperado");
const Error ErrTimeout = Error::Fixed("tempo esgotado");
const Error ErrClosed = Error::Fixed("conexão fechada");
const Error ErrCanceled = Error::Fixed("operação cancelada");

}  // namespace quillmoor::base
