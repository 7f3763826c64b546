/*
 * Starts the child suspended with CreateProcessW, limits its inherited handles to its three pipe
 * ends, and puts it in a job that ends its members when the job handle closes before resuming it.
 * ProcessCore owns the process handle, the job and the parent's pipe ends, and UniqueHandle closes
 * them when the core goes. ReadOutput polls with PeekNamedPipe and reads only what is already
 * there, because ReadFile on these pipes blocks with no timeout. Wait waits on the process handle,
 * and Kill terminates the whole job.
 */
#include "base/process.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/win/error_text.h"
#include "base/win/handle.h"
#include "base/win/wide.h"
#include "base/windows_args.h"

namespace quillmoor::base {

using win::LastError;
using win::UniqueHandle;
using win::Wide;

// in_mu serializes WriteStdin and CloseStdin, so the input handle cannot be reset in the middle of
// a write.
struct ProcessCore {
  UniqueHandle process, job, in, out, err;
  std::mutex in_mu;
};

namespace {

// A NUL-separated, double-NUL-ended UTF-16 environment block.
std::wstring EnvBlock(const std::vector<std::string>& env) {
  std::wstring block;
  // Example: {"A=1", "B=2"} becomes A=1\0B=2\0\0 as wide characters.
  for (const std::string& e : env) block += Wide(e) + L'\0';
  return block + L'\0';
}

// A pipe whose `child_end` (0 read, 1 write) is inheritable and the other not.
Status MakePipe(UniqueHandle& read, UniqueHandle& write, int child_end) {
  // The whole pipe is created inheritable; the parent's end then loses the flag, so only the
  // child's end can be inherited.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0)) return Fail(LastError("CreatePipe"));
  read.reset(r);
  write.reset(w);
  HANDLE ours = child_end == 0 ? write.get() : read.get();
  SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  return {};
}

Result<UniqueHandle> KillOnCloseJob() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return Fail(LastError("CreateJobObject"));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  // The job's members are ended once its last handle closes, which also happens when this program
  // exits.
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &info, sizeof info);
  return job;
}

// The child's standard handles, the only handles it inherits.
struct ChildHandles {
  HANDLE in, out, err;
};

// Starts the child of `launch` suspended, so it can join its job before it runs.
Result<PROCESS_INFORMATION> StartSuspended(const ProcessSpec& launch, const ChildHandles& handles) {
  HANDLE inherit[3] = {handles.in, handles.out, handles.err};
  // In merged mode the error handle is the same as the output handle, so only two distinct handles
  // go in the list.
  const DWORD count = handles.err == handles.out ? 2 : 3;
  SIZE_T size = 0;
  // This first call only reports the size the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) {
    return Fail(LastError("InitializeProcThreadAttributeList"));
  }
  const win::AttributeListScope attrs_scope(attrs);
  // Although CreateProcessW gets bInheritHandles TRUE, the child inherits only the handles in this
  // list; ProcessWinTest checks that.
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                 count * sizeof(HANDLE), nullptr, nullptr)) {
    return Fail(LastError("UpdateProcThreadAttribute"));
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = launch.hidden ? SW_HIDE : SW_SHOWNORMAL;
  si.StartupInfo.hStdInput = handles.in;
  si.StartupInfo.hStdOutput = handles.out;
  si.StartupInfo.hStdError = handles.err;
  si.lpAttributeList = attrs;
  // The buffer must be writable, because CreateProcessW may modify the command line it is given.
  std::wstring cmd = Wide(WindowsCommandLine(launch.program, launch.args));
  const std::wstring dir = Wide(launch.dir);
  std::wstring env = EnvBlock(launch.env);
  // The child stays suspended so it cannot start other processes before it joins the job.
  const DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
                      (launch.hidden ? CREATE_NO_WINDOW : 0);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, flags,
                      launch.env.empty() ? nullptr : env.data(), dir.empty() ? nullptr : dir.c_str(),
                      &si.StartupInfo, &pi)) {
    return Fail(LastError(launch.program));
  }
  return pi;
}

}  // namespace

Result<std::unique_ptr<Process>> Process::Start(const ProcessSpec& launch) {
  auto core = std::make_unique<ProcessCore>();
  UniqueHandle child_in, child_out, child_err;
  // Early returns close any handles made so far, because each one sits in a UniqueHandle.
  if (auto st = MakePipe(child_in, core->in, 0); !st) return Fail(st.error());
  if (auto st = MakePipe(core->out, child_out, 1); !st) return Fail(st.error());
  if (!launch.merge_stderr) {
    if (auto st = MakePipe(core->err, child_err, 1); !st) return Fail(st.error());
  }
  auto job = KillOnCloseJob();
  if (!job) return Fail(job.error());
  core->job = std::move(*job);

  // In merged mode core->err stays empty, which makes ReadOutput(kStderr) return ErrEOF.
  const HANDLE err = launch.merge_stderr ? child_out.get() : child_err.get();
  auto pi = StartSuspended(launch, {child_in.get(), child_out.get(), err});
  if (!pi) return Fail(pi.error());
  core->process.reset(pi->hProcess);
  const UniqueHandle thread(pi->hThread);
  AssignProcessToJobObject(core->job.get(), pi->hProcess);
  ResumeThread(pi->hThread);
  // child_in, child_out and child_err close on return, leaving only the child's copies, so output
  // reads hit a broken pipe once the child and its descendants close them.
  return std::make_unique<Process>(std::move(core));
}

Process::Process(std::unique_ptr<ProcessCore> core) : core_(std::move(core)) {}

Process::~Process() {
  // After Kill, this waits up to 5 s; closing the job with the core ends any members still left.
  if (!Wait(Now())) Kill();
  Wait(After(seconds(5)));
}

Status Process::WriteStdin(ByteSpan p) {
  std::lock_guard lock(core_->in_mu);
  while (!p.empty()) {
    if (!core_->in.get()) return Fail(ErrClosed);
    DWORD n = 0;
    // Each call writes at most 1 MiB so the size fits in a DWORD, and short writes loop.
    DWORD want = static_cast<DWORD>(std::min<size_t>(p.size(), 1 << 20));
    if (!WriteFile(core_->in.get(), p.data(), want, &n, nullptr)) return Fail(LastError("WriteFile"));
    p = p.subspan(n);
  }
  return {};
}

void Process::CloseStdin() {
  std::lock_guard lock(core_->in_mu);
  core_->in.reset();
}

Result<size_t> Process::ReadOutput(Output which, MutableByteSpan p, TimePoint deadline) {
  HANDLE h = which == Output::kStdout ? core_->out.get() : core_->err.get();
  if (!h) return Fail(ErrEOF);  // standard error merged into standard output
  for (;;) {
    DWORD avail = 0;
    // ERROR_BROKEN_PIPE means every write end has closed, which becomes end of file.
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) {
      return Fail(GetLastError() == ERROR_BROKEN_PIPE ? ErrEOF : LastError("PeekNamedPipe"));
    }
    if (avail > 0) {
      DWORD n = 0;
      // Reading no more than avail bytes keeps ReadFile from blocking.
      DWORD want = static_cast<DWORD>(std::min<size_t>({p.size(), size_t{avail}, size_t{1} << 20}));
      if (!ReadFile(h, p.data(), want, &n, nullptr)) {
        return Fail(GetLastError() == ERROR_BROKEN_PIPE ? ErrEOF : LastError("ReadFile"));
      }
      return static_cast<size_t>(n);
    }
    if (Now() >= deadline) return Fail(ErrTimeout);
    // Checks again every 15 ms, or less when the deadline is nearer.
    std::this_thread::sleep_for(std::min<Duration>(milliseconds(15), deadline - Now()));
  }
}

bool Process::Wait(TimePoint deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Now()).count();
    // The clamp makes a past deadline a zero-length wait and keeps the value within a DWORD.
    DWORD ms = deadline == kNoDeadline ? INFINITE : static_cast<DWORD>(std::clamp<int64_t>(left, 0, 1 << 30));
    DWORD rc = WaitForSingleObject(core_->process.get(), ms);
    if (rc == WAIT_OBJECT_0) return true;
    // Rounding down can end the wait early: 0.6 ms left gives 0 ms and WAIT_TIMEOUT while the
    // deadline is still ahead, so the loop runs again. WAIT_FAILED gives false.
    if (rc != WAIT_TIMEOUT || Now() >= deadline) return false;
  }
}

std::optional<uint32_t> Process::ExitCode() {
  DWORD code = 0;
  // Gives what the child passed to exit, or 1 after Kill.
  if (!Wait(Now()) || !GetExitCodeProcess(core_->process.get(), &code)) return std::nullopt;
  return code;
}

// Every process in the job ends with exit code 1.
void Process::Kill() { TerminateJobObject(core_->job.get(), 1); }

}  // namespace quillmoor::base
