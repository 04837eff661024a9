// Local files of transfers: a file received in parts goes to a private
// partial file beside its target (created exclusively, mode 0600, in a
// descriptor of the target's folder) and is renamed into place only once
// complete; an unfinished one is removed. The target must be absent or a
// regular file; a source must be a regular file, checked on what was opened.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/base.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "transfer/common/kept_parts.h"
#include "transfer/common/local_folder.h"

namespace corvix::transfer {

// "<pid>-<nanoseconds since 1970>", for temporary names on servers.
std::string unique_suffix();
// `length` random letters and digits, for names no one else can guess.
Result<std::string> random_name_part(std::size_t length);

// Opened without waiting on what the path names; anything but a regular file
// fails with "not a regular file" (a folder with the system's text).
Result<platform::UniqueFd> open_local_for_reading(const std::filesystem::path& path,
                                                  platform::Links links = platform::Links::follow);
// Up to `size` bytes; 0 at the end.
Result<std::size_t> read_local(int fd, char* data, std::size_t size);
Status write_local(int fd, std::string_view bytes);
// Bytes free for this user on the file system that holds `folder`.
std::uint64_t free_space(const std::filesystem::path& folder);

// Flushes a file to disk on its own thread while the file is still being
// written, so that the flush which completes it has little left to do.
class BackgroundFlush {
 public:
  explicit BackgroundFlush(int fd);
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;
  ~BackgroundFlush();

  // Starts a flush of everything written so far, unless one is under way.
  void start();
  // Waits for a flush under way and gives its failure: the kernel reports a
  // write-back error once per open file, so a later fsync may not see it.
  Status finish();

 private:
  void run();
  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stopping_ = false;
  int error_ = 0;
  std::thread thread_;
};

class PartialFile {
 public:
  // Beside `target`, in its folder as the path names it.
  static Result<PartialFile> beside(const std::filesystem::path& target);
  // For the file `relative` below `root`, whose folders must exist; none of
  // its components is followed as a link.
  static Result<PartialFile> below(const LocalFolder& root, std::string_view relative);
  // The partial file a broken transfer to `target` kept, reopened without
  // following links and only while it is still the file that was written.
  static Result<PartialFile> reopen(const std::filesystem::path& target, const KeptPart& kept);
  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&&) = delete;
  ~PartialFile();

  Status write(std::string_view bytes);
  // Drops what lies past `length`; the next write goes there.
  Status cut_to(std::uint64_t length);
  // Left in place under its own name, for a resume; what reopen() needs to find it.
  KeptPart keep();
  std::uint64_t written() const { return written_; }
  std::filesystem::path path() const { return folder_.path() / name_; }
  // Flushed, closed and renamed over the target; unless committed, the file is removed.
  Status commit();

 private:
  static Result<PartialFile> in(LocalFolder folder, std::string target);
  PartialFile(LocalFolder folder, std::string target, std::string name, platform::UniqueFd fd);
  LocalFolder folder_;
  std::string target_;  // names in `folder_`
  std::string name_;    // empty once committed or moved from
  platform::UniqueFd fd_;
  std::uint64_t written_ = 0;
  std::uint64_t flushed_at_ = 0;  // `written_` when the last background flush began
  std::unique_ptr<BackgroundFlush> flush_;  // after `fd_`: it ends before the file closes
};

}  // namespace corvix::transfer
