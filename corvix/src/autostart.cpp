#include "autostart.h"

#include <cstdlib>

namespace corvix {

std::filesystem::path autostart_entry_path() {
  std::filesystem::path base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config && std::filesystem::path(config).is_absolute()) {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = ".config";
  }
  return base / "autostart" / "com.zembrik.corvix.desktop";
}

bool autostart_entry_exists() {
  std::error_code ec;
  return std::filesystem::is_regular_file(autostart_entry_path(), ec);
}

}  // namespace corvix
