#include "platform/win/process.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

#include "platform/win/handles.h"
#include "base/win/wide.h"

namespace quillmoor::platform::win {

std::wstring QuoteArg(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(2 * slashes, L'\\');
  out += L'"';
  return out;
}

std::string SystemTool(std::string_view name) {
  wchar_t dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string(name);
  return base::win::Narrow(std::wstring_view(dir, n)) + "\\" + std::string(name);
}

std::string ConsoleTextToUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int n = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  const int units = MultiByteToWideChar(CP_OEMCP, 0, text.data(), n, nullptr, 0);
  if (units <= 0) return std::string(text);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, text.data(), n, wide.data(), units);
  return base::win::Narrow(wide);
}

namespace {

// Starts `cmd` hidden and without a console with `out` as its standard output and
// error, and nothing else inherited (its standard input is the null device).
bool StartHidden(std::wstring cmd, HANDLE out, PROCESS_INFORMATION& pi) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  UniqueHandle null_dev(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                    OPEN_EXISTING, 0, nullptr));
  if (!null_dev || null_dev.get() == INVALID_HANDLE_VALUE) return false;
  HANDLE inherit[] = {out, null_dev.get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return false;
  const bool listed = UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                inherit, sizeof inherit, nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = null_dev.get();
  si.StartupInfo.hStdOutput = si.StartupInfo.hStdError = out;
  si.lpAttributeList = attrs;
  const bool started = listed && CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE,
                                                CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                                                nullptr, nullptr, &si.StartupInfo, &pi);
  DeleteProcThreadAttributeList(attrs);
  return started;
}

// How long output is still collected after the program has ended: a process it
// started may keep the pipe open for ever, so the end of the pipe is not awaited.
constexpr auto kDrainAfterExit = std::chrono::milliseconds(200);

}  // namespace

base::Result<ProcessOutput> RunHidden(const std::string& program,
                                      const std::vector<std::string>& args,
                                      std::chrono::milliseconds limit) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0)) return base::Fail("CreatePipe falhou");
  UniqueHandle read_end(r), write_end(w);
  SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);

  std::wstring cmd = QuoteArg(base::win::Wide(program));
  for (const auto& a : args) cmd += L" " + QuoteArg(base::win::Wide(a));
  PROCESS_INFORMATION pi{};
  if (!StartHidden(std::move(cmd), w, pi)) return base::Fail("não foi possível iniciar " + program);
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  write_end.reset();  // the child holds the only writer now

  // Reads only what is there, so no wait is longer than a poll step.
  ProcessOutput out;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  bool ended = false;
  Clock::time_point drain_until{};
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &avail, nullptr)) {
      ended = WaitForSingleObject(process.get(), static_cast<DWORD>(std::max<int64_t>(
                  0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                         .count()))) == WAIT_OBJECT_0;
      break;  // every writer is gone
    }
    if (avail > 0) {
      char buf[4096];
      DWORD n = 0;
      if (!ReadFile(read_end.get(), buf, std::min<DWORD>(avail, sizeof buf), &n, nullptr)) break;
      out.output.append(buf, n);
      continue;
    }
    const auto now = Clock::now();
    if (!ended && WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
      ended = true;
      drain_until = now + kDrainAfterExit;
    }
    if ((ended && now >= drain_until) || (!ended && now >= deadline)) break;
    Sleep(5);
  }
  if (!ended) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
    return base::Fail(program + ": tempo esgotado");
  }
  GetExitCodeProcess(process.get(), &out.exit_code);
  out.output = ConsoleTextToUtf8(out.output);
  return out;
}

}  // namespace quillmoor::platform::win
