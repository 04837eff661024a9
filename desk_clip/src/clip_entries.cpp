#include "desk_clip/clip_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "platform/files.h"
#include "platform/peer_names.h"

namespace desk_clip {

using zembrik::Error;
using zembrik::Result;
using zembrik::Status;

namespace {

namespace fs = std::filesystem;

std::string joined(const std::vector<std::string>& parts, std::size_t count, char separator) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

using FolderId = std::pair<dev_t, ino_t>;

std::string relative_name(const std::string& path, const std::vector<std::string>& parent) {
  const auto parts = path_components(path);
  if (parts.size() >= parent.size() && std::equal(parent.begin(), parent.end(), parts.begin())) {
    std::string rest;
    for (std::size_t i = parent.size(); i < parts.size(); ++i) {
      if (i > parent.size()) rest += '\\';
      rest += parts[i];
    }
    return rest;
  }
  if (!parts.empty() && parts.back() != "..") return parts.back();
  return path;
}

// `inside`: the folders being walked above this path, so that a link back up
// is not followed round again.
void walk(const std::string& path, const std::string& parent, std::vector<ClipFileEntry>& entries,
          std::set<FolderId>& inside) {
  if (entries.size() >= kMaxClipEntries) return;
  ClipFileEntry entry{path, parent.empty() ? path : relative_name(path, path_components(parent)), 0, false};
  struct stat info {};
  const bool known = ::stat(path.c_str(), &info) == 0;
  entry.is_dir = known && S_ISDIR(info.st_mode);
  if (known && !entry.is_dir) entry.size = static_cast<std::uint64_t>(info.st_size);
  entries.push_back(std::move(entry));
  if (!known || !S_ISDIR(info.st_mode)) return;
  const FolderId id{info.st_dev, info.st_ino};
  if (!inside.insert(id).second) return;
  std::error_code error;
  fs::directory_iterator children(path, error);
  for (; !error && children != fs::directory_iterator(); children.increment(error)) {
    if (entries.size() >= kMaxClipEntries) break;
    const std::string name = children->path().filename().string();
    walk(path + (path.ends_with('/') ? "" : "/") + name, parent, entries, inside);
  }
  inside.erase(id);
}

}  // namespace

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find_first_of("/\\", start), path.size());
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::vector<ClipFileEntry> collect_clip_file_entries(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::vector<std::vector<std::string>> split;
  for (const std::string& path : paths) {
    split.push_back(path_components(path));
    if (split.back().empty()) return {};
  }
  std::size_t smallest = split.front().size();
  for (const auto& parts : split) smallest = std::min(smallest, parts.size());
  // The common parent never includes the last component of any path.
  const std::size_t most = smallest - 1;
  std::size_t common = 0;
  while (common < most && std::all_of(split.begin(), split.end(), [&](const std::vector<std::string>& parts) {
           return parts[common] == split.front()[common];
         }))
    ++common;
  const std::string parent = "/" + joined(split.front(), common, '/');
  std::vector<ClipFileEntry> entries;
  for (const std::string& path : paths) walk_clip_entry(path, parent, entries);
  return entries;
}

void walk_clip_entry(const std::string& path, const std::string& parent, std::vector<ClipFileEntry>& entries) {
  std::set<FolderId> inside;
  walk(path, parent, entries, inside);
}

std::optional<std::vector<std::string>> received_name_parts(std::string_view rel_name) {
  if (rel_name.empty() || rel_name.front() == '/' || rel_name.front() == '\\') return std::nullopt;
  // A drive ("C:") is absolute too.
  if (rel_name.size() >= 2 && rel_name[1] == ':' && std::isalpha(static_cast<unsigned char>(rel_name[0])))
    return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= rel_name.size()) {
    const auto end = std::min(rel_name.find_first_of("/\\", start), rel_name.size());
    const std::string_view part = rel_name.substr(start, end - start);
    if (!platform::is_safe_peer_name(part)) return std::nullopt;
    parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace desk_clip
