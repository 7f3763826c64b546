#include "platform/win/process.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "base/clock.h"
#include "base/process.h"
#include "base/win/wide.h"

namespace quillmoor::platform::win {

std::string SystemTool(std::string_view name) {
  wchar_t dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string(name);
  return base::win::Narrow(std::wstring_view(dir, n)) + "\\" + std::string(name);
}

namespace {

// How long output is still collected after the program has ended: a process it
// started may keep the pipe open for ever, so the end of the pipe is not awaited.
constexpr auto kDrainAfterExit = std::chrono::milliseconds(200);
// How often the end of the program is looked for while its output is quiet.
constexpr auto kPollStep = std::chrono::milliseconds(20);

// Collects the output of `child` until every writer has closed it, or until a
// little after `child` has ended, or until `deadline`.
std::string Collect(base::Process& child, base::TimePoint deadline) {
  std::string output;
  std::optional<base::TimePoint> drain_until;
  uint8_t buf[4096];
  for (;;) {
    const base::TimePoint stop = drain_until.value_or(deadline);
    auto n = child.ReadOutput(base::Process::Output::kStdout, buf,
                              std::min(stop, base::After(kPollStep)));
    if (n) {
      output.append(reinterpret_cast<const char*>(buf), *n);
      continue;
    }
    if (n.error().Is(base::ErrEOF)) {
      child.Wait(deadline);  // every writer is gone
      break;
    }
    if (!n.error().Is(base::ErrTimeout)) break;
    if (!drain_until && child.Wait(base::Now())) drain_until = base::After(kDrainAfterExit);
    if (base::Now() >= stop) break;
  }
  return output;
}

}  // namespace

base::Result<ProcessOutput> RunHidden(const std::string& program,
                                      const std::vector<std::string>& args,
                                      std::chrono::milliseconds limit) {
  const base::TimePoint deadline = base::After(limit);
  auto child = base::Process::Start(
      {.program = program, .args = args, .hidden = true, .merge_stderr = true});
  if (!child) return base::Fail("não foi possível iniciar " + program);
  (*child)->CloseStdin();
  ProcessOutput out;
  out.output = base::win::ConsoleTextToUtf8(Collect(**child, deadline));
  const auto code = (*child)->ExitCode();
  if (!code) return base::Fail(program + ": tempo esgotado");  // ended with its job
  out.exit_code = *code;
  return out;
}

}  // namespace quillmoor::platform::win
