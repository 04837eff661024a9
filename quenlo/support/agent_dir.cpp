#include "support/agent_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/library.h"

namespace quenlo::support {

namespace {

std::filesystem::path data_dir() {
  std::filesystem::path base;
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home) {
    base = data_home;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return {};
  }
  std::error_code error;
  std::filesystem::create_directories(base, error);
  const std::filesystem::path folder = base / kAgentId;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return folder;
}

}  // namespace

std::filesystem::path exe_dir() {
  auto folder = platform::executable_dir();
  if (!folder || folder.value().empty()) return ".";
  return folder.value();
}

std::filesystem::path agent_dir() {
  const std::filesystem::path beside = exe_dir();
  if (::access(beside.c_str(), W_OK) == 0) return beside;
  const std::filesystem::path data = data_dir();
  if (!data.empty() && ::access(data.c_str(), W_OK) == 0) return data;
  return ".";
}

}  // namespace quenlo::support
