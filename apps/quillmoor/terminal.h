#pragma once
// The command-line tool's output: whole lines from any thread, never interleaved.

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
// This computer's name ("" when unknown).
std::string LocalComputerName();
// Windows: the console shows UTF-8 text. Elsewhere nothing to do.
void PrepareConsole();

}  // namespace quillmoor::cli
