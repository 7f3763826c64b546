/*
 * Starts a child with posix_spawnp after making three close-on-exec pipes, and puts the child in a
 * process group of its own. Start hands the parent's pipe ends to a ProcessCore and closes the
 * child's ends, so readers see end of file once the child's writers are gone. Wait reaps the child
 * with a non-blocking waitpid under the core's mutex and records the decoded status, which
 * ExitCode reads and Kill checks before signalling. The destructor kills and reaps a child that
 * still runs, then closes the parent's pipe ends.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

// Passed to posix_spawnp when the spec gives no environment, so the child inherits this process's.
extern char** environ;

namespace quillmoor::base {

// in, out and err are the parent's pipe ends; -1 means closed or never opened.
struct ProcessCore {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
  std::mutex mu;  // guards exited, status and the reaping of pid
  bool exited = false;
  // Stays nullopt when waitpid reported ECHILD, so ExitCode can give nullopt even though exited is
  // true.
  std::optional<uint32_t> status;  // how it ended, once reaped here
};

namespace {

// Reads errno when it is called, so it must come straight after the failing call.
Error Errno(std::string_view what) { return Error(std::string(what) + ": " + std::strerror(errno)); }

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Examples: exit(3) gives 3; a child ended by SIGKILL (9) gives 137.
uint32_t StatusCode(int status) {
  if (WIFSIGNALED(status)) return 128 + static_cast<uint32_t>(WTERMSIG(status));
  return static_cast<uint32_t>(WEXITSTATUS(status));
}

// SIGPIPE changes only when it is at its default, so a handler the host program installed stays in
// place.
void IgnoreSigpipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    if (::sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      ::signal(SIGPIPE, SIG_IGN);
    }
  });
}

// Both ends of three pipes, close-on-exec; [0] stdin, [1] stdout, [2] stderr.
Status MakePipes(int fds[3][2]) {
  // If a later pipe fails, the earlier pipes stay in fds for the caller's cleanup to close.
  for (int i = 0; i < 3; ++i) {
    if (::pipe2(fds[i], O_CLOEXEC) != 0) return Fail(Errno("pipe"));
  }
  return {};
}

Result<pid_t> Spawn(const ProcessSpec& launch, int fds[3][2]) {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  // dup2 copies do not carry close-on-exec, so only descriptors 0 to 2 reach the program the child
  // runs.
  posix_spawn_file_actions_adddup2(&fa, fds[0][0], 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1][1], 1);
  // With merge_stderr, descriptors 1 and 2 share one write end, so both streams arrive in one pipe
  // in the order written.
  posix_spawn_file_actions_adddup2(&fa, launch.merge_stderr ? fds[1][1] : fds[2][1], 2);
  if (!launch.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, launch.dir.c_str());
  // The child starts with an empty signal mask and SIGPIPE at its default, because ignored signals
  // would otherwise carry over from IgnoreSigpipeOnce.
  sigset_t none, def;
  sigemptyset(&none);
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &def);
  // Process group 0 makes the child's group id equal its pid, which is what kill(-pid) in Kill
  // relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                       POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> argv_s{launch.program};
  argv_s.insert(argv_s.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Copied because argv and envp need non-const char pointers.
  std::vector<std::string> env_s = launch.env;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp looks the program up in PATH when its name holds no slash.
  int rc = ::posix_spawnp(&pid, launch.program.c_str(), &fa, &attr, argv.data(),
                          launch.env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno; the "program: reason" text is
  // what the start-failure test looks for.
  if (rc != 0) return Fail(launch.program + ": " + std::strerror(rc));
  return pid;
}

}  // namespace

Result<std::unique_ptr<Process>> Process::Start(const ProcessSpec& launch) {
  IgnoreSigpipeOnce();
  // Starts at -1 so that cleanup closes only the descriptors that were actually made.
  int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  auto cleanup = [&] {
    for (auto& p : fds) CloseFd(p[0]), CloseFd(p[1]);
  };
  if (auto st = MakePipes(fds); !st) {
    cleanup();
    return Fail(st.error());
  }
  auto pid = Spawn(launch, fds);
  if (!pid) {
    cleanup();
    return Fail(pid.error());
  }
  auto core = std::make_unique<ProcessCore>();
  core->pid = *pid;
  core->in = fds[0][1];
  core->out = fds[1][0];
  core->err = fds[2][0];
  // Marked -1 so the cleanup below leaves the ends the core now owns open.
  fds[0][1] = fds[1][0] = fds[2][0] = -1;
  // Without this the parent would hold the write ends itself, and ReadOutput would never see end
  // of file.
  cleanup();  // the child's ends
  // Nothing holds the standard-error write end here, so closing the read end makes
  // ReadOutput(kStderr) return ErrEOF right away.
  if (launch.merge_stderr) CloseFd(core->err);  // nothing writes to it
  return std::make_unique<Process>(std::move(core));
}

Process::Process(std::unique_ptr<ProcessCore> core) : core_(std::move(core)) {}

Process::~Process() {
  // Wait(Now()) makes a single check and does not sleep.
  if (!Wait(Now())) {
    Kill();
    std::lock_guard lock(core_->mu);
    if (!core_->exited) ::waitpid(core_->pid, nullptr, 0);
  }
  CloseFd(core_->in);
  CloseFd(core_->out);
  CloseFd(core_->err);
}

Status Process::WriteStdin(ByteSpan p) {
  while (!p.empty()) {
    if (core_->in < 0) return Fail(ErrClosed);
    // Because SIGPIPE is ignored, writing to a child that has exited fails with EPIPE instead of
    // ending this program.
    ssize_t n = ::write(core_->in, p.data(), p.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Errno("write"));
    // Short writes advance the span and loop until everything is written.
    p = p.subspan(static_cast<size_t>(n));
  }
  return {};
}

void Process::CloseStdin() { CloseFd(core_->in); }

Result<size_t> Process::ReadOutput(Output which, MutableByteSpan p, TimePoint deadline) {
  int fd = which == Output::kStdout ? core_->out : core_->err;
  if (fd < 0) return Fail(ErrEOF);  // standard error merged into standard output
  for (;;) {
    // The time left is recomputed on each pass, so retries after EINTR do not extend the wait. For
    // example, 2.5 s left gives 2500 ms; a deadline already past gives 0, and poll returns at
    // once.
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Now()).count();
    int timeout = deadline == kNoDeadline ? -1 : static_cast<int>(std::clamp<int64_t>(left, 0, 1 << 30));
    pollfd pfd{fd, POLLIN, 0};
    // poll also reports POLLHUP once every writer is gone; read then returns 0, which becomes
    // ErrEOF.
    int rc = ::poll(&pfd, 1, timeout);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return Fail(Errno("poll"));
    if (rc == 0) return Fail(ErrTimeout);
    ssize_t n = ::read(fd, p.data(), p.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return Fail(Errno("read"));
    if (n == 0) return Fail(ErrEOF);
    return static_cast<size_t>(n);
  }
}

bool Process::Wait(TimePoint deadline) {
  for (;;) {
    {
      std::lock_guard lock(core_->mu);
      if (core_->exited) return true;
      int status = 0;
      // WNOHANG returns 0 while the child still runs. ECHILD (nothing left to reap) also counts as
      // ended, but without a status.
      pid_t r = ::waitpid(core_->pid, &status, WNOHANG);
      if (r == core_->pid || (r < 0 && errno == ECHILD)) {
        core_->exited = true;
        if (r == core_->pid) core_->status = StatusCode(status);
        return true;
      }
    }
    if (Now() >= deadline) return false;
    // Checks again every 10 ms, or less when the deadline is nearer.
    std::this_thread::sleep_for(std::min<Duration>(milliseconds(10), deadline - Now()));
  }
}

std::optional<uint32_t> Process::ExitCode() {
  if (!Wait(Now())) return std::nullopt;
  std::lock_guard lock(core_->mu);
  return core_->status;
}

// Holding the lock and checking exited means a pid that has already been reaped is never
// signalled. The group is signalled first, then the pid on its own in case the child has left its
// group.
void Process::Kill() {
  std::lock_guard lock(core_->mu);
  if (core_->exited) return;
  ::kill(-core_->pid, SIGKILL);  // the group: the shell and the commands it started
  ::kill(core_->pid, SIGKILL);
}

}  // namespace quillmoor::base
