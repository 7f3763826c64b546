#include "app/config_dir.h"
#include "config/env.h"

namespace quillmoor::app {

// XDG_CONFIG_HOME comes first, else $HOME/.config. The result is empty when neither is set, and
// ConfigDir then uses the temporary folder.
std::string UserConfigBase() {
  if (std::string xdg = config::GetEnv("XDG_CONFIG_HOME"); !xdg.empty()) return xdg;
  if (std::string home = config::GetEnv("HOME"); !home.empty()) return home + "/.config";
  return "";
}

}  // namespace quillmoor::app
