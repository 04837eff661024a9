// One lock per file of the data directory, held around each save and each
// load-change-save: threads of this process take a mutex kept per path,
// processes that share the data directory a file lock beside the file.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/base.h"

namespace platform {
class FileLock;
}

namespace corvix::store {

class DataFileLock {
 public:
  // Waits at most `limit` for the other processes; creates the file's folder
  // when it is missing.
  explicit DataFileLock(const std::filesystem::path& file, std::chrono::milliseconds limit = std::chrono::seconds(10));
  ~DataFileLock();
  DataFileLock(const DataFileLock&) = delete;
  DataFileLock& operator=(const DataFileLock&) = delete;

  // Success while the lock is held by this process alone.
  const Status& status() const { return status_; }

 private:
  std::unique_lock<std::mutex> thread_lock_;
  std::unique_ptr<platform::FileLock> file_lock_;
  Status status_;
};

}  // namespace corvix::store
