// Autostart on systems without a logon-start facility of this program's own: the
// desktop sessions of Linux have no common one, so nothing is registered.
#include "app/autostart.h"

namespace quillmoor::app::autostart {
namespace {

constexpr const char* kUnavailable = "início automático não disponível neste sistema";

}  // namespace

base::Status Set(std::string_view, std::string_view, std::string_view, const Options&) {
  return base::Fail(kUnavailable);
}

base::Status SetOnce(std::string_view, std::string_view, std::string_view, const Options&) {
  return base::Fail(kUnavailable);
}

void Remove(std::string_view, const Options&) {}

bool Enabled(std::string_view, const Options&) { return false; }

}  // namespace quillmoor::app::autostart
