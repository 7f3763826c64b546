#pragma once
// Starts the real quillmoor-server binary on 127.0.0.1 with a fresh identity and
// data folder, for benchmarks that measure it from outside (memory, CPU).

#include <sys/types.h>

#include <string>

namespace quillmoor::bench {

struct ServerProcess {
  pid_t pid = -1;
  int port = 0;
  std::string public_key;  // Base64
  std::string dir;

  // Path of quillmoor-server: the --server flag, else beside the build's bench folder.
  static std::string DefaultBinary();
  // Starts it; exits the benchmark with a message on failure.
  static ServerProcess Start(const std::string& binary, const std::string& extra_args = "");
  void Stop();
  long RssKiB() const;          // resident memory now
  long OpenFiles() const;       // descriptors open now
  double CpuSeconds() const;    // user + system time so far, to the nanosecond
  double TickCpuSeconds() const;  // the same in clock ticks (fallback)
};

// Raises this process's descriptor limit to the maximum allowed.
void RaiseFileLimit();

// The value after `name` on the command line ("--devices 100"), or `fallback`.
std::string FlagText(int argc, char** argv, const char* name, std::string fallback);
long FlagNumber(int argc, char** argv, const char* name, long fallback);

// The server binary named by --server, else DefaultBinary().
inline std::string ServerBinaryFlag(int argc, char** argv) {
  return FlagText(argc, argv, "--server", ServerProcess::DefaultBinary());
}

}  // namespace quillmoor::bench
