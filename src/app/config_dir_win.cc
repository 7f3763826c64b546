#include "app/config_dir.h"
#include "config/env.h"

namespace quillmoor::app {

// The roaming application-data folder.
std::string UserConfigBase() { return config::GetEnv("APPDATA"); }

}  // namespace quillmoor::app
