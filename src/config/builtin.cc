// The deployment defaults, passed in by the build (QM_DEFAULT_SERVER and
// QM_DEFAULT_SERVER_KEY).
#include "config/settings.h"

#ifndef QM_DEFAULT_SERVER
#error "QM_DEFAULT_SERVER must be defined by the build"
#endif
#ifndef QM_DEFAULT_SERVER_KEY
#error "QM_DEFAULT_SERVER_KEY must be defined by the build"
#endif

namespace quillmoor::config {

std::string_view BuiltinServer() { return QM_DEFAULT_SERVER; }
std::string_view BuiltinServerKey() { return QM_DEFAULT_SERVER_KEY; }

}  // namespace quillmoor::config
