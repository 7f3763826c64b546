#pragma once
// Autostart: the program starts itself with the user's logon, permanently (Set)
// or at the next logon (SetOnce).
//
// An entry is a name, the executable's path (UTF-8) and an argument text. With
// administrator rights it becomes a scheduled task that runs at logon with the
// highest privileges, so the started copy keeps those rights; otherwise, or when
// the task cannot be created, a REG_SZ value under the user's Run or RunOnce key.
// A task made by SetOnce runs at every logon until Remove deletes it.
//
// Errors: only Set and SetOnce report them, and only those of the registry write.
// Systems without such a facility (Linux) refuse Set and SetOnce; there Remove
// does nothing and Enabled is false.
// Threads: no state of its own; entries of the same name must not be changed from
// two threads at once.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quillmoor::app::autostart {

// How long one run of the task tool may take before it is ended and counts as failed.
inline constexpr std::chrono::milliseconds kToolLimit = std::chrono::seconds(30);

// How the operations reach the system. The defaults are the production ones.
struct Options {
  std::optional<bool> admin;  // unset: ask the system whether the user is an administrator
  std::string schtasks;       // the task tool; empty: schtasks.exe in the system folder
  std::chrono::milliseconds tool_limit = kToolLimit;
};

// A double quote, `exe`, a double quote, and " " + `args` when `args` is not empty.
std::string CommandLine(std::string_view exe, std::string_view args);

// The arguments of the task tool, each passed as one argument.
// Creation: "/Create" "/F" "/TN" name "/TR" CommandLine "/SC" "ONLOGON"
// "/RU" userdomain\username "/IT" "/RL" "HIGHEST".
std::vector<std::string> CreateTaskArgs(std::string_view name, std::string_view exe,
                                        std::string_view args, std::string_view userdomain,
                                        std::string_view username);
std::vector<std::string> QueryTaskArgs(std::string_view name);
std::vector<std::string> DeleteTaskArgs(std::string_view name);

// Permanent autostart: removes the entry everywhere, then registers it again.
base::Status Set(std::string_view name, std::string_view exe, std::string_view args,
                 const Options& options = {});
// Autostart at the next logon; an entry made by Set stays.
base::Status SetOnce(std::string_view name, std::string_view exe, std::string_view args,
                     const Options& options = {});
// Deletes the Run value, the RunOnce value and the task of that name; what is
// missing or fails is skipped.
void Remove(std::string_view name, const Options& options = {});
// True when the Run value or the task exists (the RunOnce value does not count).
bool Enabled(std::string_view name, const Options& options = {});

}  // namespace quillmoor::app::autostart
