#include "platform/win/process.h"

#include <windows.h>

#include <thread>

#include "platform/win/handles.h"
#include "platform/win/wide.h"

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

base::Result<ProcessOutput> RunHidden(const std::string& program,
                                      const std::vector<std::string>& args,
                                      std::chrono::milliseconds limit) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0)) return base::Fail("CreatePipe falhou");
  UniqueHandle read_end(r), write_end(w);
  SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);

  std::wstring cmd = QuoteArg(Wide(program));
  for (const auto& a : args) cmd += L" " + QuoteArg(Wide(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  si.hStdInput = nullptr;
  si.hStdOutput = w;
  si.hStdError = w;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi)) {
    return base::Fail("não foi possível iniciar " + program);
  }
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  write_end.reset();  // the child holds the only writer now: EOF when it ends

  ProcessOutput out;
  std::jthread reader([&] {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(read_end.get(), buf, sizeof buf, &n, nullptr) && n > 0) out.output.append(buf, n);
  });
  const bool ended = WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) ==
                     WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process.get(), 1);
  reader.join();
  if (!ended) return base::Fail(program + ": tempo esgotado");
  GetExitCodeProcess(process.get(), &out.exit_code);
  return out;
}

}  // namespace quillmoor::platform::win
