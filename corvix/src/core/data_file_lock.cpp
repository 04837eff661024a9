#include "core/data_file_lock.h"

#include <map>
#include <string>

#include "core/data_dir.h"
#include "platform/file_lock.h"

namespace corvix::store {

namespace {

// The mutex of one path; made once and kept, since the files are few.
std::mutex& path_mutex(const std::filesystem::path& file) {
  static std::mutex table_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  const std::lock_guard guard(table_mutex);
  auto& entry = table[file.lexically_normal().string()];
  if (!entry) entry = std::make_unique<std::mutex>();
  return *entry;
}

}  // namespace

DataFileLock::DataFileLock(const std::filesystem::path& file, std::chrono::milliseconds limit)
    : thread_lock_(path_mutex(file)) {
  ensure_parent_dir(file);
  auto lock = platform::FileLock::acquire(file.string() + ".lock", limit);
  if (lock) {
    file_lock_ = std::move(lock).value();
  } else {
    status_ = std::move(lock).failure();
  }
}

DataFileLock::~DataFileLock() = default;

}  // namespace corvix::store
