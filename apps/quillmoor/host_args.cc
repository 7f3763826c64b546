/*
 * Restricts the generic parser to the host's options: the switches plus a numeric --sessions, no
 * positional words, and not both --synthetic and --screen. It also rebuilds a command line from
 * the parsed pairs with --resume placed once at the end.
 */
#include "apps/quillmoor/host_args.h"

#include "app/resume.h"

namespace quillmoor::cli {

namespace {

const std::initializer_list<std::string_view> kSwitches = {"synthetic", "screen", "allow", "still",
                                                           "keep-password", "resume"};

bool Known(const std::string& name) {
  if (name == "sessions") return true;
  for (auto s : kSwitches) {
    if (s == name) return true;
  }
  return false;
}

}  // namespace

std::optional<Args> ParseHostArgs(int argc, char** argv) {
  auto args = ParseArgs(argc, argv, kSwitches);
  if (!args || !args->positional.empty() || (args->Has("synthetic") && args->Has("screen"))) {
    return std::nullopt;
  }
  for (const auto& named : args->named) {
    if (!Known(named.first)) return std::nullopt;
  }
  // Number gives nullopt only when --sessions is present but not a whole number in [0, 1000000].
  if (!args->Number("sessions", 0, 0, 1'000'000)) return std::nullopt;
  return args;
}

// Every value is a switch or a number (ParseHostArgs saw to that): nothing to quote.
std::string ResumeArgs(const Args& host) {
  std::string out = "host";
  for (const auto& [name, value] : host.named) {
    // An existing --resume is dropped here and re-added last, so "host --allow --resume" comes
    // back unchanged.
    if ("--" + name == app::kResumeArg) continue;
    out += " --" + name;
    if (!value.empty()) out += " " + value;
  }
  return out + " " + app::kResumeArg;
}

}  // namespace quillmoor::cli
