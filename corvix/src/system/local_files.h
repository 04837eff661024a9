// The local pane's file-system commands: list, stat, create, delete, the
// mounted file systems, the desktop folder, small text files and opening a file
// in an editor. Every failure is one message with the system's error text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/record.h"
#include "core/base.h"
#include "system/records.h"

namespace corvix {

// Paths travel to the front end and back as text in the escaped form of
// `escaped_name_text`: a name that is not UTF-8 keeps its own bytes, so it
// names its own file and no other. The front end sends a path back as it got
// it; `local_path_from_text` gives the bytes that the file system sees. A path
// holding a NUL byte is refused by every command here.
std::filesystem::path local_path_from_text(std::string_view text);
std::string local_path_text(const std::filesystem::path& path);

// One entry of local_list; `name` and `path` in the escaped form above.
struct LocalEntry {
  std::string name;
  bool is_dir = false;  // a link counts as what it points to
  std::uint64_t size = 0;
  std::optional<std::string> modified;  // decimal Unix seconds; none before 1970
  std::string path;
  bool is_hidden = false;  // the name begins with "."

  bool operator==(const LocalEntry&) const = default;
};

// One mounted file system of local_drives. There are no drive letters here:
// `letter` is empty and `path` is the mount point.
struct DriveInfo {
  std::string letter;
  std::string path;
  std::optional<std::string> label;
  std::string kind;  // "removable", "fixed", "network", "cdrom", "ramdisk" or "unknown"
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> free;

  bool operator==(const DriveInfo&) const = default;
};

// One line of a mounts table (/proc/self/mounts), octal escapes decoded.
struct MountEntry {
  std::string source;
  std::string mount_point;
  std::string type;
};

inline constexpr std::uint64_t kTextFileLimit = 2 * 1024 * 1024;

// Folders first, then files; each group by the lower-case form of the name.
Result<std::vector<LocalEntry>> local_list(const std::filesystem::path& folder);
Result<PathStat> local_stat(const std::filesystem::path& path);
Status local_mkdir(const std::filesystem::path& path);
Status local_remove(const std::filesystem::path& path, bool is_dir);

std::vector<MountEntry> parse_mounts(std::string_view table);
// The kind of a mount that holds files of the user's; none for the kernel's
// own and memory-backed file systems.
std::optional<std::string> drive_kind(const MountEntry& mount);
// The real file systems of the mounts table, by mount point; a later mount
// over the same point hides the earlier one.
Result<std::vector<DriveInfo>> local_drives(const std::filesystem::path& mounts_table = "/proc/self/mounts");

// XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop.
Result<std::string> local_desktop_path();

// At most kTextFileLimit bytes of a regular file, as UTF-8 with replacement
// characters and without leading byte-order marks.
Result<std::string> read_text_file(const std::filesystem::path& path);

// Starts the editor (trimmed; blank or none: xdg-open) with the file's
// absolute path as its one argument, so the path is never read as an option.
Status local_open_file(const std::filesystem::path& path, const std::optional<std::string>& editor);

std::string local_entries_to_json(const std::vector<LocalEntry>& entries);
std::string drive_infos_to_json(const std::vector<DriveInfo>& drives);

}  // namespace corvix

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::LocalEntry, name, is_dir, size, (modified, nullable), path, is_hidden);

ZEMBRIK_RECORD(corvix::DriveInfo, letter, path, (label, nullable), kind, (total, nullable), (free, nullable));

}  // namespace zembrik::record
