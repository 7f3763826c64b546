/*
 * Splits the words after argv[0] into positional words and ordered name/value pairs, and answers
 * lookups by scanning those pairs in order. Number adds a range check on top of Get, and
 * PasswordFrom adds an environment fallback.
 */
#include "apps/quillmoor/args.h"

#include <charconv>
#include <cstdlib>

namespace quillmoor::cli {

// When a name is repeated, its first occurrence wins.
std::optional<std::string> Args::Get(std::string_view name) const {
  for (const auto& [k, v] : named) {
    if (k == name) return v;
  }
  return std::nullopt;
}

bool Args::Has(std::string_view name) const { return Get(name).has_value(); }

std::optional<long> Args::Number(std::string_view name, long fallback, long lo, long hi) const {
  const auto text = Get(name);
  if (!text) return fallback;
  long v = 0;
  const char* end = text->data() + text->size();
  auto [p, ec] = std::from_chars(text->data(), end, v);
  // The whole text must be a number in range: with lo 0, "3x" and "-1" both give nullopt, while an
  // absent flag gives fallback.
  if (ec != std::errc() || p != end || v < lo || v > hi) return std::nullopt;
  return v;
}

std::optional<Args> ParseArgs(int argc, char** argv,
                              std::initializer_list<std::string_view> switches) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with("--")) {
      a.positional.emplace_back(arg);
      continue;
    }
    const std::string name(arg.substr(2));
    bool is_switch = false;
    for (auto s : switches) is_switch = is_switch || s == name;
    if (is_switch) {
      a.named.emplace_back(name, "");
    } else if (i + 1 < argc) {
      // The next word is taken as the value even if it starts with "--".
      a.named.emplace_back(name, argv[++i]);
    } else {
      return std::nullopt;
    }
  }
  return a;
}

std::optional<std::string> PasswordFrom(const Args& args) {
  std::optional<std::string> p = args.Get("password");
  if (!p) {
    if (const char* env = std::getenv(kPasswordEnv)) p = env;
  }
  // An empty --password does not fall back to the environment; it yields nullopt.
  if (!p || p->empty()) return std::nullopt;
  return p;
}

}  // namespace quillmoor::cli
