// Fault reporting: the panic handler, stack traces walked with the x64 unwind
// tables, and the process-wide filter for structured exceptions.

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/stack_trace.h"
#include "win/fault.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

constexpr int kMaxFrames = 48;

struct PanicState {
  std::mutex mu;
  std::shared_ptr<const PanicHandler> handler;
};

PanicState& Panic() {
  static PanicState state;
  return state;
}

std::shared_ptr<const PanicHandler> CurrentHandler() {
  PanicState& p = Panic();
  std::lock_guard lock(p.mu);
  return p.handler;
}

// One line per frame, from the frame `context` describes outwards.
std::string TraceFrom(CONTEXT context) {
  std::string out;
  for (int i = 0; i < kMaxFrames && context.Rip != 0; ++i) {
    out += base::CodeAddressText(context.Rip);
    out += '\n';
    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
    if (entry == nullptr) {
      // A leaf function (only the innermost frame can be one): the return address
      // is on top of the stack.
      if (i > 0) break;
      context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
      context.Rsp += 8;
      continue;
    }
    void* handler_data = nullptr;
    DWORD64 establisher = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, entry, &context, &handler_data,
                     &establisher, nullptr);
  }
  return out;
}

LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  char code[64];
  std::snprintf(code, sizeof code, "structured exception 0x%08lX at ",
                static_cast<unsigned long>(record->ExceptionCode));
  const std::string fault =
      code + base::CodeAddressText(reinterpret_cast<uintptr_t>(record->ExceptionAddress));
  if (auto handler = CurrentHandler(); handler && *handler) {
    (*handler)(fault, TraceFrom(*info->ContextRecord));
  }
  TerminateProcess(GetCurrentProcess(), kFaultExitCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void SetOnPanic(PanicHandler on_panic) {
  auto handler = std::make_shared<const PanicHandler>(std::move(on_panic));
  PanicState& p = Panic();
  std::lock_guard lock(p.mu);
  p.handler = std::move(handler);
}

void ReportFault(const std::string& fault) noexcept {
  try {
    if (auto handler = CurrentHandler(); handler && *handler) (*handler)(fault, base::CurrentStackTrace());
  } catch (...) {
    // A panic handler that fails itself has nowhere left to report to.
  }
}

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void InstallFaultFilter() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(OnUnhandled);
}

}  // namespace quillmoor::win
