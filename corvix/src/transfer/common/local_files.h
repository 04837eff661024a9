// Local files of transfers: a file received in parts goes to a private
// partial file beside its target (created exclusively, mode 0600) and is
// renamed into place only once complete; an unfinished one is removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base.h"
#include "platform/unique_fd.h"

namespace corvix::transfer {

// "<pid>-<nanoseconds since 1970>", for temporary names on servers.
std::string unique_suffix();

Result<platform::UniqueFd> open_local_for_reading(const std::filesystem::path& path);
// Up to `size` bytes; 0 at the end.
Result<std::size_t> read_local(int fd, char* data, std::size_t size);
Status write_local(int fd, std::string_view bytes);
// Bytes free for this user on the file system that holds `folder`.
std::uint64_t free_space(const std::filesystem::path& folder);

class PartialFile {
 public:
  static Result<PartialFile> beside(const std::filesystem::path& target);
  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&&) = delete;
  ~PartialFile();

  Status write(std::string_view bytes);
  std::uint64_t written() const { return written_; }
  // Flushed, closed and renamed over the target.
  Status commit();

 private:
  PartialFile(std::filesystem::path target, std::filesystem::path path, platform::UniqueFd fd);
  std::filesystem::path target_;
  std::filesystem::path path_;
  platform::UniqueFd fd_;
  std::uint64_t written_ = 0;
};

}  // namespace corvix::transfer
