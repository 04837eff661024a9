#include "system/local_files.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "platform/files.h"
#include "platform/spawn.h"
#include "base/unicode_text.h"
#include "core/base.h"

namespace corvix {

namespace fs = std::filesystem;

namespace {

using record::Style;

std::string errno_text(int error) { return std::strerror(error); }

Error failure(std::string_view prefix, int error) { return Error{std::string(prefix) + errno_text(error)}; }
Error failure(std::string_view prefix, const std::error_code& error) { return Error{std::string(prefix) + error.message()}; }

std::optional<std::string> unix_seconds(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return std::nullopt;
  return std::to_string(info.st_mtim.tv_sec);
}

// The path's own failure, with the command's prefix, when it holds a NUL byte.
Status usable(std::string_view prefix, const fs::path& path) {
  if (const Status checked = platform::check_path(path); !checked) return Error{std::string(prefix) + checked.error()};
  return {};
}

LocalEntry entry_of(const fs::path& folder, const std::string& raw_name) {
  LocalEntry entry;
  entry.name = escaped_name_text(raw_name);
  entry.path = local_path_text(folder / raw_name);
  entry.is_hidden = raw_name.front() == '.';
  const fs::path full = folder / raw_name;
  struct stat info {};
  if (::lstat(full.c_str(), &info) != 0) return entry;
  if (S_ISLNK(info.st_mode)) {
    struct stat target {};
    if (::stat(full.c_str(), &target) == 0) info = target;  // a broken link keeps its own data
  }
  entry.is_dir = S_ISDIR(info.st_mode);
  entry.size = entry.is_dir ? 0 : static_cast<std::uint64_t>(info.st_size);
  entry.modified = unix_seconds(info);
  return entry;
}

// Decodes the "\040"-style escapes of a mounts table field.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool removable_block_device(const std::string& source) {
  if (source.rfind("/dev/", 0) != 0) return false;
  std::error_code ec;
  const fs::path device = fs::canonical(source, ec);
  if (ec) return false;
  // /sys/class/block/<partition>/.. is the whole disk for a partition.
  const fs::path block = fs::path("/sys/class/block") / device.filename();
  for (const fs::path& candidate : {block / "removable", block / ".." / "removable"}) {
    std::ifstream flag(candidate);
    char value = 0;
    if (flag >> value) return value == '1';
  }
  return false;
}

const std::set<std::string_view> kPseudoFileSystems = {
    "autofs",  "binfmt_misc", "bpf",     "cgroup",   "cgroup2",   "configfs", "debugfs",    "devpts",
    "devtmpfs", "efivarfs",   "fusectl", "hugetlbfs", "mqueue",   "nsfs",     "proc",       "pstore",
    "ramfs",   "rpc_pipefs",  "securityfs", "selinuxfs", "sysfs", "tmpfs",    "tracefs",    "fuse.gvfsd-fuse",
    "fuse.portal", "nfsd"};
const std::set<std::string_view> kNetworkFileSystems = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "fuse.sshfs", "fuse.rclone", "davfs"};
const std::set<std::string_view> kOpticalFileSystems = {"iso9660", "udf"};

std::string user_home() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) : std::string();
}

}  // namespace

fs::path local_path_from_text(std::string_view text) { return fs::path(bytes_of_escaped_name(text)); }
std::string local_path_text(const fs::path& path) { return escaped_name_text(path.native()); }

Result<std::vector<LocalEntry>> local_list(const fs::path& folder) {
  constexpr std::string_view kPrefix = "Failed to read local directory: ";
  if (const Status checked = usable(kPrefix, folder); !checked) return checked.failure();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return failure(kPrefix, ec);
  std::vector<LocalEntry> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back(entry_of(folder, it->path().filename().string()));
  }
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(to_lower(entries[i].name), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const bool a_dir = entries[a.second].is_dir, b_dir = entries[b.second].is_dir;
    if (a_dir != b_dir) return a_dir;
    return a.first < b.first;
  });
  std::vector<LocalEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
  return sorted;
}

Result<PathStat> local_stat(const fs::path& path) {
  if (const Status checked = usable("Failed to read local metadata: ", path); !checked) return checked.failure();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return failure("Failed to read local metadata: ", errno);
  return PathStat{static_cast<std::uint64_t>(info.st_size), unix_seconds(info)};
}

Status local_mkdir(const fs::path& path) {
  if (const Status checked = usable("Failed to create local directory: ", path); !checked) return checked;
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return failure("Failed to create local directory: ", ec);
  return {};
}

Status local_remove(const fs::path& path, bool is_dir) {
  if (const Status checked =
          usable(is_dir ? "Failed to remove local directory: " : "Failed to remove local file: ", path);
      !checked)
    return checked;
  if (!is_dir) {
    if (::unlink(path.c_str()) != 0) return failure("Failed to remove local file: ", errno);
    return {};
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return failure("Failed to remove local directory: ", errno);
  if (S_ISLNK(info.st_mode)) {  // a link to a folder: the link goes, the folder stays
    if (::unlink(path.c_str()) != 0) return failure("Failed to remove local directory: ", errno);
    return {};
  }
  if (!S_ISDIR(info.st_mode)) return failure("Failed to remove local directory: ", ENOTDIR);
  std::error_code ec;
  fs::remove_all(path, ec);  // links inside are removed, never followed
  if (ec) return failure("Failed to remove local directory: ", ec);
  return {};
}

std::vector<MountEntry> parse_mounts(std::string_view table) {
  std::vector<MountEntry> mounts;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
    std::vector<std::string_view> fields;
    while (!line.empty() && fields.size() < 3) {
      const std::size_t start = line.find_first_not_of(" \t");
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      const std::size_t stop = line.find_first_of(" \t");
      fields.push_back(line.substr(0, stop));
      line.remove_prefix(stop == std::string_view::npos ? line.size() : stop);
    }
    if (fields.size() < 3) continue;
    mounts.push_back({unescape_mount_field(fields[0]), unescape_mount_field(fields[1]), std::string(fields[2])});
  }
  return mounts;
}

std::optional<std::string> drive_kind(const MountEntry& mount) {
  if (kPseudoFileSystems.contains(mount.type)) return std::nullopt;
  if (kNetworkFileSystems.contains(mount.type)) return "network";
  if (kOpticalFileSystems.contains(mount.type)) return "cdrom";
  if (removable_block_device(mount.source)) return "removable";
  if (mount.source.rfind("/dev/", 0) == 0 || mount.type == "overlay" || mount.type == "btrfs" || mount.type == "zfs")
    return "fixed";
  return "unknown";
}

Result<std::vector<DriveInfo>> local_drives(const fs::path& mounts_table) {
  auto table = platform::read_file(mounts_table);
  if (!table || !table.value()) return Error{"Failed to enumerate logical drives"};
  std::map<std::string, DriveInfo> by_mount_point;
  for (const MountEntry& mount : parse_mounts(*table.value())) {
    const auto kind = drive_kind(mount);
    if (!kind) {
      by_mount_point.erase(mount.mount_point);
      continue;
    }
    DriveInfo drive;
    drive.path = local_path_text(mount.mount_point);
    drive.kind = *kind;
    struct statvfs sizes {};
    if (::statvfs(mount.mount_point.c_str(), &sizes) == 0) {
      drive.total = static_cast<std::uint64_t>(sizes.f_blocks) * sizes.f_frsize;
      drive.free = static_cast<std::uint64_t>(sizes.f_bavail) * sizes.f_frsize;
    }
    by_mount_point[mount.mount_point] = std::move(drive);
  }
  if (by_mount_point.empty()) return Error{"Failed to enumerate logical drives"};
  std::vector<DriveInfo> drives;
  for (auto& [point, drive] : by_mount_point) drives.push_back(std::move(drive));
  return drives;
}

Result<std::string> local_desktop_path() {
  constexpr std::string_view kMissing = "Desktop directory is not available";
  const std::string home = user_home();
  if (home.empty()) return Error{std::string(kMissing)};
  fs::path config = fs::path(home) / ".config";
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute()) config = xdg;
  std::ifstream dirs(config / "user-dirs.dirs");
  std::string line;
  std::string desktop = home + "/Desktop";
  while (std::getline(dirs, line)) {
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
    if (line.rfind(kKey, 0) != 0) continue;
    const std::size_t close = line.rfind('"');
    if (close <= kKey.size()) continue;
    std::string value = line.substr(kKey.size(), close - kKey.size());
    if (value.rfind("$HOME", 0) == 0) {
      value = home + value.substr(5);
    } else if (value.empty() || value.front() != '/') {
      continue;
    }
    desktop = value;
  }
  while (desktop.size() > 1 && desktop.back() == '/') desktop.pop_back();
  return local_path_text(desktop);
}

Result<std::string> read_text_file(const fs::path& path) {
  auto read = platform::read_file_capped(path, kTextFileLimit);
  if (!read) return read.failure().with_context("Failed to read file");
  if (read.value().too_large) return Error{"File is too large (max 2 MB)"};
  std::string text = decode_utf8_lossy(read.value().bytes);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::size_t start = 0;
  while (std::string_view(text).substr(start, 3) == kByteOrderMark) start += 3;
  return text.substr(start);
}

Status local_open_file(const fs::path& path, const std::optional<std::string>& editor) {
  const std::string_view chosen = editor ? trim_white_space(*editor) : std::string_view();
  if (const Status checked = usable(chosen.empty() ? "Failed to open file with xdg-open: " : "Failed to open editor: ", path);
      !checked)
    return checked;
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  const std::string argument = ec ? path.string() : absolute.string();
  if (!chosen.empty()) {
    if (auto started = platform::spawn_detached(std::string(chosen), {argument}); !started)
      return started.failure().with_context("Failed to open editor");
    return {};
  }
  if (auto started = platform::spawn_detached("xdg-open", {argument}); !started)
    return started.failure().with_context("Failed to open file with xdg-open");
  return {};
}

std::string local_entries_to_json(const std::vector<LocalEntry>& entries) { return record::to_text(entries, Style::compact); }
std::string drive_infos_to_json(const std::vector<DriveInfo>& drives) { return record::to_text(drives, Style::compact); }

}  // namespace corvix
