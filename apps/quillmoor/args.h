#pragma once
// Command-line options of the subcommands: "--name value" or "--switch", the rest
// positional, in order.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmoor::cli {

inline constexpr const char* kPasswordEnv = "QUILLMOOR_PASSWORD";

struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> named;
  std::optional<std::string> Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // The value of --name as a whole number in [lo, hi]; `fallback` when absent;
  // nullopt when present but not such a number.
  std::optional<long> Number(std::string_view name, long fallback, long lo, long hi) const;
};

// Flags listed in `switches` take no value. Fails on "--x" without its value.
std::optional<Args> ParseArgs(int argc, char** argv, std::initializer_list<std::string_view> switches);

// The password from "--password" or, when absent, from QUILLMOOR_PASSWORD; nullopt
// when neither is set or it is empty. "--password" stays for old scripts, but every
// local user sees it in the process list: the environment, the terminal prompt or
// standard input (ReadSecret) keep it private.
std::optional<std::string> PasswordFrom(const Args& args);

}  // namespace quillmoor::cli
