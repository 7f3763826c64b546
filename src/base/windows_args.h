#pragma once
// Windows command lines: a program and its arguments joined into the one string a
// Windows process receives, quoted so the C runtime and CommandLineToArgvW split
// it back into the same arguments. Pure text, built and tested everywhere.

#include <span>
#include <string>
#include <string_view>

namespace quillmoor::base {

// `arg` unchanged when it is not empty and holds no space, tab, line feed, vertical
// tab or double quote; otherwise in double quotes, with each double quote escaped
// by a backslash and the backslashes before a double quote (or before the closing
// one) doubled. Works on UTF-8: every character it looks at is ASCII.
std::string QuoteWindowsArg(std::string_view arg);

// `program` and each of `args`, quoted, separated by single spaces.
std::string WindowsCommandLine(std::string_view program, std::span<const std::string> args);

}  // namespace quillmoor::base
