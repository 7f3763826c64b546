// The command line and the task tool's arguments of an autostart entry.
#include "app/autostart.h"

namespace quillmoor::app::autostart {

// The path is wrapped in quotes so that a path with spaces stays one token. Neither `exe` nor
// `args` is escaped, so `args` must already be in the form the started program parses.
std::string CommandLine(std::string_view exe, std::string_view args) {
  std::string line = "\"";
  line += exe;
  line += '"';
  // With no arguments the line ends at the closing quote and has no trailing space. For example,
  // C:\q.exe gives "C:\q.exe".
  if (!args.empty()) {
    line += ' ';
    line += args;
  }
  return line;
}

std::vector<std::string> CreateTaskArgs(std::string_view name, std::string_view exe,
                                        std::string_view args, std::string_view userdomain,
                                        std::string_view username) {
  // Domain D and user U give D\U. If both are empty, the account is a lone backslash.
  std::string user(userdomain);
  user += '\\';
  user += username;
  // The vector always has 13 elements. The whole quoted command line is a single element after
  // /TR, so whoever runs the tool must pass each element as one argument. /F makes the tool
  // replace a task of the same name.
  return {"/Create", "/F",
          "/TN",     std::string(name),
          "/TR",     CommandLine(exe, args),
          "/SC",     "ONLOGON",
          "/RU",     std::move(user),
          "/IT",
          "/RL",     "HIGHEST"};
}

std::vector<std::string> QueryTaskArgs(std::string_view name) {
  return {"/Query", "/TN", std::string(name)};
}

std::vector<std::string> DeleteTaskArgs(std::string_view name) {
  return {"/Delete", "/F", "/TN", std::string(name)};
}

}  // namespace quillmoor::app::autostart
