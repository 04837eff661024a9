#include "core/data_dir.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>

#include "base/log.h"
#include "core/base.h"
#include "platform/files.h"

namespace corvix::store {

namespace {

std::filesystem::path absolute_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return {};
  std::filesystem::path path(value);
  return path.is_absolute() ? path : std::filesystem::path{};
}

std::filesystem::path data_base() {
  if (auto xdg = absolute_from_env("XDG_DATA_HOME"); !xdg.empty()) return xdg;
  if (auto home = absolute_from_env("HOME"); !home.empty()) return home / ".local" / "share";
  log::error(kLogTarget, "data_dir unavailable; falling back to current directory");
  return ".";
}

// A temporary file this much older than now was left by a write that died.
constexpr std::chrono::minutes kStaleTemporaryAge{10};

// Once per folder and process: the first use of a data directory.
void remove_stale_temporaries_once(const std::filesystem::path& dir) {
  static std::mutex mutex;
  static std::set<std::filesystem::path> swept;
  std::lock_guard lock(mutex);
  if (!swept.insert(dir).second) return;
  if (const std::size_t removed = platform::remove_stale_temporaries(dir, kStaleTemporaryAge))
    log::info(kLogTarget, "removed " + std::to_string(removed) + " stale temporary files from " + dir.string());
}

}  // namespace

std::filesystem::path data_dir() {
  std::filesystem::path dir = data_base() / kAppId;
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) {
    if (const auto made = platform::make_private_dir(dir); !made)
      log::error(kLogTarget, "Failed to create data directory " + dir.string() + ": " + made.error());
  }
  remove_stale_temporaries_once(dir);
  return dir;
}

void ensure_parent_dir(const std::filesystem::path& file) {
  const std::filesystem::path parent = file.parent_path();
  std::error_code ec;
  if (parent.empty() || std::filesystem::exists(parent, ec)) return;
  std::filesystem::create_directories(parent, ec);
  if (ec) log::error(kLogTarget, "Failed to create parent directory " + parent.string() + ": " + ec.message());
}

}  // namespace corvix::store
