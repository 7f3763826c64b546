#pragma once
// Reporting faults of handlers and callbacks (the panic handler of window.h).

#include <exception>
#include <string>

namespace quillmoor::win {

// Hands `fault` and the calling thread's stack trace to the panic handler, if
// one is set. Never throws.
void ReportFault(const std::string& fault) noexcept;

// The text of the exception being handled (inside a catch block).
std::string CurrentExceptionText();

// Runs `fn`; a C++ exception it throws is reported and swallowed. True when
// it returned normally.
template <typename Fn>
bool Contained(Fn&& fn) noexcept {
  try {
    fn();
    return true;
  } catch (...) {
    ReportFault(CurrentExceptionText());
    return false;
  }
}

}  // namespace quillmoor::win
