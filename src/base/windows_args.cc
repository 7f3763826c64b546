/*
 * Quotes arguments by the Windows command-line rules and joins a program and its arguments into
 * one line.
 */
#include "base/windows_args.h"

namespace quillmoor::base {

std::string QuoteWindowsArg(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(arg);
  }
  std::string out = "\"";
  std::size_t slashes = 0;  // backslashes seen and not yet written
  for (const char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Pending backslashes are written as they are unless a quote follows. For a\"b the one pending
    // backslash becomes three, giving a\\\"b.
    out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(2 * slashes, '\\');
  out += '"';
  return out;
}

std::string WindowsCommandLine(std::string_view program, std::span<const std::string> args) {
  std::string line = QuoteWindowsArg(program);
  for (const std::string& a : args) {
    line += ' ';
    line += QuoteWindowsArg(a);
  }
  return line;
}

}  // namespace quillmoor::base
