/*
 * Turns libcrypto's per-thread error queue into text. DrainReason pops every queued code and joins
 * the messages with "; ". LibError uses that text in a returned error, and Fatal prints it before
 * aborting. NonNull replaces a null pointer with the address of a static zero byte.
 */
#include "crypto/ossl.h"

#include <openssl/err.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillmoor::crypto::internal {
namespace {

std::string DrainReason() {
  std::string reason;
  // ERR_get_error removes one entry per call and returns 0 once the queue is empty, so the loop
  // leaves the queue empty.
  while (unsigned long code = ERR_get_error()) {
    char buf[256];
    // Messages longer than the buffer are cut off to fit.
    ERR_error_string_n(code, buf, sizeof buf);
    if (!reason.empty()) reason += "; ";
    reason += buf;
  }
  return reason;
}

}  // namespace

base::Error LibError(std::string_view what) {
  std::string text = "crypto: ";
  text.append(what);
  const std::string reason = DrainReason();
  // The bracketed reason is added only when the queue held at least one entry.
  if (!reason.empty()) text.append(" (").append(reason).append(")");
  return base::Error(std::move(text));
}

void ClearErrors() { ERR_clear_error(); }

void Fatal(std::string_view what) {
  const std::string reason = DrainReason();
  std::fprintf(stderr, "crypto: fatal: %.*s %s\n", static_cast<int>(what.size()), what.data(),
               reason.c_str());
  std::abort();
}

const unsigned char* NonNull(const unsigned char* p) {
  static const unsigned char kEmpty = 0;
  return p != nullptr ? p : &kEmpty;
}

}  // namespace quillmoor::crypto::internal
