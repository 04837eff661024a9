// Files: reads of our own files and of paths the user names, atomic
// replacement, private folders. Every open of a user's path goes through here.
//
// A read never waits on what the path names: the file is opened non-blocking,
// checked with fstat to be a regular file (a FIFO, a device or a socket is
// refused with "not a regular file") and only then read, never more than a cap
// that the caller states. A path holding a NUL byte is refused everywhere
// ("path contains a NUL byte"): the system would see only the part before it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

inline constexpr std::string_view kNulInPath = "path contains a NUL byte";
inline constexpr std::string_view kNotRegular = "not a regular file";

// Refuses a path whose text holds a NUL byte.
Status check_path(const std::filesystem::path& path);

enum class Links { follow, refuse };  // refuse: the last component must not be a link

// A regular file opened for reading.
class ReadableFile {
 public:
  // Fails with the system's bare error text (a folder: "Is a directory"),
  // kNulInPath or kNotRegular.
  static Result<ReadableFile> open(const std::filesystem::path& path, Links links = Links::follow);
  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ~ReadableFile();

  std::uint64_t size() const { return size_; }  // at the open; 0 for many kernel files that still hold text
  std::int64_t modified_seconds() const { return modified_; }

  // Appends at most `limit` bytes read from `offset` to `out`: fewer at the end
  // of the file. Fails with the system's bare error text.
  Status read_at(std::uint64_t offset, std::uint64_t limit, std::string& out) const;

 private:
  ReadableFile(int fd, std::uint64_t size, std::int64_t modified) : fd_(fd), size_(size), modified_(modified) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::int64_t modified_ = 0;
};

// Our own small files (settings, state, markers) are read whole up to this.
inline constexpr std::uint64_t kOwnFileLimit = std::uint64_t{64} << 20;

// The file's bytes; none when the file does not exist. A file larger than
// kOwnFileLimit fails.
Result<std::optional<std::string>> read_file(const std::filesystem::path& path);

struct FileRead {
  std::string bytes;
  bool too_large = false;  // more than the cap: `bytes` holds a part only, or nothing
};

// Reads at most `limit` + 1 bytes of a regular file; fails with the system's
// bare error text, kNulInPath or kNotRegular.
Result<FileRead> read_file_capped(const std::filesystem::path& path, std::uint64_t limit, Links links = Links::follow);

// Replaces the file's whole content or creates it (mode 0600): the bytes go to a
// new private file beside it ("<name>.tmp-<12 random characters>"), are flushed
// to disk, and the new file is renamed over the old one, so a reader sees the
// old content or the new, never a part. Only a new path or an existing regular
// file is written: anything else the path names (a device, a FIFO, a link, a
// folder) is left as it is and the write fails.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary files that write_file_atomic left in `folder` when the
// process died before the rename, if they were last changed more than
// `older_than` ago (a younger one may belong to a write still under way).
// Returns how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder, std::chrono::seconds older_than);

// Creates the folder (mode 0700) and any missing parents; succeeds when it exists.
Status make_private_dir(const std::filesystem::path& path);

// A folder of this user's that only the user may enter, for files others must
// not plant or read: $XDG_RUNTIME_DIR when it qualifies, else "corvix-<uid>"
// in the temporary folder, made with mode 0700 and checked the same way.
// Fails when neither qualifies.
Result<std::filesystem::path> private_folder();

}  // namespace platform
