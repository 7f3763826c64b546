/*
 * Runs the server binary as a child process and measures it from outside through /proc. Start
 * creates a temporary folder, has the binary write an identity key there (capturing its printed
 * public key), picks a free loopback port, forks the server with its output sent to server.log,
 * and waits until the port accepts connections. The measurement methods read /proc entries for the
 * stored pid, so they are only meaningful between Start and Stop. Stop terminates and reaps the
 * child, then deletes the folder. Every setup failure ends the whole benchmark through Die rather
 * than returning an error.
 */
#include "bench/server_process.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quillmoor::bench {
namespace {

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::exit(1);
}

// Binding to port 0 lets the kernel choose a port, and getsockname reads the choice back. The
// socket is then closed, so the port is only known to be free at that moment, and the server binds
// it later.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    Die("no free port");
  }
  close(fd);
  return ntohs(a.sin_port);
}

// Runs the command through the shell and returns its whole stdout. It dies on a nonzero exit
// status and strips trailing newlines so the public key comes back as a single line.
std::string Capture(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) Die("cannot run " + command);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  if (pclose(p) != 0) Die("failed: " + command);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A readiness probe: true once a TCP connect to this loopback port succeeds.
bool PortOpen(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

// Raises the soft limit to the hard limit; a failure is silently ignored.
void RaiseFileLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

// The first match wins. A flag given as the last argument has no value, so it is skipped and
// `fallback` is returned.
std::string FlagText(int argc, char** argv, const char* name, std::string fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return fallback;
}

long FlagNumber(int argc, char** argv, const char* name, long fallback) {
  const std::string text = FlagText(argc, argv, name, "");
  // An empty value falls back; non-numeric text makes std::stol throw.
  return text.empty() ? fallback : std::stol(text);
}

std::string ServerProcess::DefaultBinary() {
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  // Goes two directories up from the running executable. For example, /b/bench/x gives
  // /b/apps/quillmoor-server/quillmoor-server.
  return (self.parent_path().parent_path() / "apps/quillmoor-server/quillmoor-server").string();
}

ServerProcess ServerProcess::Start(const std::string& binary, const std::string& extra_args) {
  ServerProcess s;
  char tmpl[] = "/tmp/qm-bench-XXXXXX";
  if (!mkdtemp(tmpl)) Die("mkdtemp");
  s.dir = tmpl;
  s.public_key = Capture(binary + " keygen --out " + s.dir + "/identity.key");
  s.port = FreePort();
  const std::string listen = "127.0.0.1:" + std::to_string(s.port);
  s.pid = fork();
  if (s.pid == 0) {
    const std::string log = s.dir + "/server.log";
    freopen(log.c_str(), "w", stdout);
    freopen(log.c_str(), "a", stderr);
    // `exec` replaces the shell, so `pid` becomes the server's own pid; the shell still splits
    // extra_args into separate words.
    std::string cmd = "exec " + binary + " run --listen " + listen + " --data " + s.dir + " " + extra_args;
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Polls at most 100 times, 50 ms apart, so the server gets about 5 s to start listening.
  for (int i = 0; i < 100 && !PortOpen(s.port); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!PortOpen(s.port)) Die("server did not start; see " + s.dir + "/server.log");
  return s;
}

void ServerProcess::Stop() {
  // pid is set to -1 after stopping, so a second Stop does nothing.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

long ServerProcess::RssKiB() const {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // A line such as "VmRSS:   1234 kB" leaves "   1234 kB" after the prefix; stol skips the
    // spaces and stops at the unit. Returns -1 if there is no such line, for example when the
    // process has gone.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

long ServerProcess::OpenFiles() const {
  std::error_code ec;
  long n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

double ServerProcess::CpuSeconds() const {
  // Each thread's run time in nanoseconds (the first field of its schedstat); the
  // clock-tick figures of /proc/PID/stat are too coarse for short measurements.
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  double total = 0;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (in >> ns) {
      total += static_cast<double>(ns) / 1e9;
      any = true;
    }
  }
  // Falls back to the tick count when no thread's schedstat could be read.
  return any ? total : TickCpuSeconds();
}

double ServerProcess::TickCpuSeconds() const {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  // The process name in parentheses may contain spaces, so parsing starts after the last ')'. The
  // first field read is field 3; utime is field 14 and stime is field 15, so 250 ticks at 100
  // ticks per second gives 2.5 s.
  std::istringstream fields(content.substr(content.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace quillmoor::bench
