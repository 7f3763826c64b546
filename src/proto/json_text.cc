#include "proto/json_text.h"

namespace quillmoor::proto {

const base::Error ErrInvalidJSON = base::Error::Fixed("JSON inválido");

namespace {
template <typename J>
std::string Dump(const J& v) {
  return v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}
}  // namespace

std::string DumpJson(const nlohmann::ordered_json& v) { return Dump(v); }
std::string DumpJson(const nlohmann::json& v) { return Dump(v); }

base::Result<nlohmann::json> ParseJson(std::string_view text) {
  // allow_exceptions = false: malformed text yields a "discarded" value.
  nlohmann::json v = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return base::Fail(ErrInvalidJSON);
  return v;
}

}  // namespace quillmoor::proto
