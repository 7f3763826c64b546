#pragma once
// The command-line tool's output: whole lines from any thread, never interleaved.

#include <optional>
#include <string>

#include "base/error.h"

namespace quillmoor::cli {

// One line on standard output, flushed.
void Print(const std::string& line);
// Text without a line end (a prompt), flushed.
void PrintNoNewline(const std::string& text);
// "quillmoor: <error>" on standard error; returns the exit code 1.
int Fatal(const base::Error& e);
// Standard input is an interactive terminal (someone can answer a question).
bool StdinIsTerminal();
// A secret typed on the terminal after `prompt`, not shown while it is typed; when
// standard input is not a terminal, its next line (so a script can pipe it in
// without putting it on a command line). nullopt at the end of input or for an
// empty line.
std::optional<std::string> ReadSecret(const std::string& prompt);
// This computer's name ("" when unknown).
std::string LocalComputerName();
// Windows: the console shows UTF-8 text. Elsewhere nothing to do.
void PrepareConsole();

}  // namespace quillmoor::cli
