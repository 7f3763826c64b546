#pragma once
// Test helper: reading a text stream (a remote shell's output) until it says
// what the test waits for.

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/stream.h"

namespace quillmoor::session::testing {

// Reads until every needle shows up, the stream ends or 15 s pass; returns all
// read. (Standard output and error are separate pipes: their order may vary.)
std::string ReadUntil(base::Stream& s, std::initializer_list<std::string_view> needles);

}  // namespace quillmoor::session::testing
