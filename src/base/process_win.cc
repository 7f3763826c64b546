#include "base/process.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

namespace quillmoor::base {

// RAII for one Win32 handle.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  HANDLE* out() { Reset(); return &h_; }
  void Reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

struct ProcessCore {
  Handle process, job, in, out, err;
  std::mutex in_mu;
};

namespace {

Error LastError(std::string_view what) {
  return Error(std::string(what) + ": erro " + std::to_string(GetLastError()));
}

std::wstring Wide(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Quotes one argument the way CommandLineToArgvW reads it back.
std::wstring QuoteArg(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

std::wstring CommandLine(const ProcessSpec& launch) {
  std::wstring cmd = QuoteArg(Wide(launch.program));
  for (const std::string& a : launch.args) cmd += L" " + QuoteArg(Wide(a));
  return cmd;
}

// A NUL-separated, double-NUL-ended UTF-16 environment block.
std::wstring EnvBlock(const std::vector<std::string>& env) {
  std::wstring block;
  for (const std::string& e : env) block += Wide(e) + L'\0';
  return block + L'\0';
}

// A pipe whose `child_end` (0 read, 1 write) is inheritable and the other not.
Status MakePipe(Handle& read, Handle& write, int child_end) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!CreatePipe(read.out(), write.out(), &sa, 0)) return Fail(LastError("CreatePipe"));
  HANDLE ours = child_end == 0 ? write.get() : read.get();
  SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  return {};
}

Result<Handle> KillOnCloseJob() {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.get()) return Fail(LastError("CreateJobObject"));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &info, sizeof info);
  return job;
}

}  // namespace

Result<std::unique_ptr<Process>> Process::Start(const ProcessSpec& launch) {
  auto core = std::make_unique<ProcessCore>();
  Handle child_in, child_out, child_err;
  if (auto st = MakePipe(child_in, core->in, 0); !st) return Fail(st.error());
  if (auto st = MakePipe(core->out, child_out, 1); !st) return Fail(st.error());
  if (auto st = MakePipe(core->err, child_err, 1); !st) return Fail(st.error());
  auto job = KillOnCloseJob();
  if (!job) return Fail(job.error());
  core->job = std::move(*job);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.wShowWindow = launch.hidden ? SW_HIDE : SW_SHOWNORMAL;
  si.hStdInput = child_in.get();
  si.hStdOutput = child_out.get();
  si.hStdError = child_err.get();
  std::wstring cmd = CommandLine(launch);
  std::wstring dir = Wide(launch.dir);
  std::wstring env = EnvBlock(launch.env);
  DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | (launch.hidden ? CREATE_NO_WINDOW : 0);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, flags,
                      launch.env.empty() ? nullptr : env.data(), dir.empty() ? nullptr : dir.c_str(),
                      &si, &pi)) {
    return Fail(LastError(launch.program));
  }
  core->process = Handle(pi.hProcess);
  Handle thread(pi.hThread);
  AssignProcessToJobObject(core->job.get(), pi.hProcess);
  ResumeThread(pi.hThread);
  return std::make_unique<Process>(std::move(core));
}

Process::Process(std::unique_ptr<ProcessCore> core) : core_(std::move(core)) {}

Process::~Process() {
  if (!Wait(Now())) Kill();
  Wait(After(seconds(5)));
}

Status Process::WriteStdin(ByteSpan p) {
  std::lock_guard lock(core_->in_mu);
  while (!p.empty()) {
    if (!core_->in.get()) return Fail(ErrClosed);
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(p.size(), 1 << 20));
    if (!WriteFile(core_->in.get(), p.data(), want, &n, nullptr)) return Fail(LastError("WriteFile"));
    p = p.subspan(n);
  }
  return {};
}

void Process::CloseStdin() {
  std::lock_guard lock(core_->in_mu);
  core_->in.Reset();
}

Result<size_t> Process::ReadOutput(Output which, MutableByteSpan p, TimePoint deadline) {
  HANDLE h = which == Output::kStdout ? core_->out.get() : core_->err.get();
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) {
      return Fail(GetLastError() == ERROR_BROKEN_PIPE ? ErrEOF : LastError("PeekNamedPipe"));
    }
    if (avail > 0) {
      DWORD n = 0;
      DWORD want = static_cast<DWORD>(std::min<size_t>({p.size(), size_t{avail}, size_t{1} << 20}));
      if (!ReadFile(h, p.data(), want, &n, nullptr)) {
        return Fail(GetLastError() == ERROR_BROKEN_PIPE ? ErrEOF : LastError("ReadFile"));
      }
      return static_cast<size_t>(n);
    }
    if (Now() >= deadline) return Fail(ErrTimeout);
    std::this_thread::sleep_for(std::min<Duration>(milliseconds(15), deadline - Now()));
  }
}

bool Process::Wait(TimePoint deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Now()).count();
    DWORD ms = deadline == kNoDeadline ? INFINITE : static_cast<DWORD>(std::clamp<int64_t>(left, 0, 1 << 30));
    DWORD rc = WaitForSingleObject(core_->process.get(), ms);
    if (rc == WAIT_OBJECT_0) return true;
    if (rc != WAIT_TIMEOUT || Now() >= deadline) return false;
  }
}

void Process::Kill() { TerminateJobObject(core_->job.get(), 1); }

}  // namespace quillmoor::base
