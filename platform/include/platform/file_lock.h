// An exclusive lock shared by every process that opens the same lock file;
// released when the object goes.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/result.h"

namespace platform {

class FileLock {
 public:
  // Waits at most `limit` for the lock, creating the file (mode 0600) if
  // needed. Null when the file cannot be opened at all (a folder that is not
  // writable: there is nothing to share it with); an error when another
  // process held the lock for the whole limit.
  static Result<std::unique_ptr<FileLock>> acquire(const std::filesystem::path& path, std::chrono::milliseconds limit);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
