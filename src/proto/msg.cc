/*
 * Converts Msg to and from JSON text. ForEachField is the single list of keys and fields, in wire
 * order. EncodeMsg walks it into an ordered_json, so keys keep that order, and skips empty values
 * except "t". DecodeMsg walks the same list over a parsed object, lets overload resolution pick
 * the IsEmpty or Assign overload by field type, and stops at the first value of the wrong type.
 */
#include "proto/msg.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "proto/json_text.h"

namespace quillmoor::proto {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Visits every field with its key, in declaration order. `f` is called as
// f(key, field) and returns false to stop.
template <typename M, typename F>
bool ForEachField(M& m, F&& f) {
  // The && chain stops at the first callback that returns false. Adding a field here also adds it
  // to both encoding and decoding.
  return f("t", m.T) && f("v", m.Version) && f("pub", m.Pub) && f("sig", m.Sig) &&
         f("id", m.ID) && f("name", m.Name) && f("target", m.Target) && f("from", m.From) &&
         f("token", m.Token) && f("public", m.Public) && f("locals", m.Locals) &&
         f("error", m.Error) && f("hash", m.Hash) && f("app", m.App) && f("size", m.Size) &&
         f("secs", m.Seconds) && f("path", m.Path) && f("ids", m.IDs) && f("online", m.Online);
}

bool IsEmpty(const std::string& s) { return s.empty(); }
bool IsEmpty(int64_t n) { return n == 0; }
bool IsEmpty(const std::vector<std::string>& l) { return l.empty(); }

bool Assign(const json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool Assign(const json& v, int64_t& out) {
  // nlohmann stores integers read from text as unsigned when they are non-negative. Both kinds are
  // accepted, but an unsigned value above INT64_MAX, such as 9223372036854775808, fails.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return true;
  }
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  return false;  // fractions, exponents, strings, ...
}

bool Assign(const json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return false;
  // A failure partway through can leave `out` partly filled. DecodeMsg then returns an error and
  // discards the Msg.
  out.clear();
  out.reserve(v.size());
  for (const json& item : v) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

}  // namespace

std::string EncodeMsg(const Msg& m) {
  ordered_json o = ordered_json::object();
  ForEachField(m, [&o](const char* key, const auto& field) {
    // "t" is written even when it is empty, so every encoded message has a kind key.
    if (std::string_view(key) == "t" || !IsEmpty(field)) o[key] = field;
    return true;
  });
  return DumpJson(o);
}

base::Result<Msg> DecodeMsg(std::string_view json_text) {
  auto parsed = ParseJson(json_text);
  if (!parsed) return base::Fail(parsed.error());
  const json& obj = *parsed;
  if (!obj.is_object()) return base::Fail(ErrInvalidJSON.Wrap("mensagem não é um objeto"));
  Msg m;
  const char* bad_key = nullptr;
  ForEachField(m, [&](const char* key, auto& field) {
    auto it = obj.find(key);
    // A missing key or a null value leaves the field at its default, which counts as empty.
    if (it == obj.end() || it->is_null()) return true;
    if (Assign(*it, field)) return true;
    bad_key = key;
    return false;
  });
  if (bad_key != nullptr) {
    return base::Fail(ErrInvalidJSON.Wrap(std::string("campo \"") + bad_key + "\" com tipo errado"));
  }
  return m;
}

}  // namespace quillmoor::proto
