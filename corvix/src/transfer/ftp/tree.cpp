#include "transfer/ftp/tree.h"

#include <deque>
#include <optional>
#include <vector>

#include "base/unicode_text.h"
#include "transfer/common/local_folder.h"
#include "transfer/common/local_tree.h"
#include "transfer/common/peer_names.h"
#include "transfer/ftp/data.h"
#include "transfer/ftp/files.h"
#include "transfer/ftp/listing.h"

namespace corvix::transfer::ftp {

namespace {

struct Pending {
  std::string source;    // the folder's path on the sending side
  std::string relative;  // "" for the root
};

struct FileItem {
  std::string relative;
  std::string source;
};

std::string child_relative(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

// The connection of one step of a tree transfer (the folders' creation, one
// listing, one file), dropped after that step: steps never share one.
class Connection {
 public:
  explicit Connection(const Connect& connect) : connect_(connect) {}
  FtpSession* get() {
    if (!session_) {
      auto opened = connect_();
      if (!opened) {
        last_error_ = opened.error();
        return nullptr;
      }
      session_.emplace(std::move(opened.value()));
    }
    return &*session_;
  }
  void drop() { session_.reset(); }
  const std::string& last_error() const { return last_error_; }

 private:
  const Connect& connect_;
  std::optional<FtpSession> session_;
  std::string last_error_;
};

}  // namespace

std::string join_remote(std::string_view dir, std::string_view relative) {
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  return std::string(dir) + "/" + std::string(relative);
}

bool is_safe_entry_name(std::string_view name) {
  return is_safe_peer_name(name) && name.find(':') == std::string_view::npos;
}

Result<TreeCounts> upload_tree(const Connect& connect, const std::filesystem::path& local_dir,
                                   std::string_view remote_dir) {
  // Links and special files are left out, as in every upload.
  const TreeListing listing = walk_local_tree(local_dir);
  TreeCounts counts;
  counts.skipped = listing.skipped;
  std::vector<std::string> dirs;
  std::vector<FileItem> files;
  for (const auto& dir : listing.dirs) dirs.push_back(zembrik::decode_utf8_lossy(dir));
  for (const auto& file : listing.files) files.push_back({zembrik::decode_utf8_lossy(file.rel_path), file.source_path});

  Connection connection(connect);
  FtpSession* session = connection.get();
  if (!session) return Error{connection.last_error()};
  (void)ftp_make_dir(*session, remote_dir);
  for (const auto& dir : dirs) (void)ftp_make_dir(*session, join_remote(remote_dir, dir));
  connection.drop();

  counts.files = static_cast<std::uint32_t>(files.size());
  counts.dirs = static_cast<std::uint32_t>(dirs.size());
  for (const auto& file : files) {
    session = connection.get();
    if (!session || !ftp_upload_file(*session, file.source, join_remote(remote_dir, file.relative))) ++counts.skipped;
    connection.drop();
  }
  return counts;
}

TreeCounts download_tree(const Connect& connect, std::string_view remote_dir,
                             const std::filesystem::path& local_dir) {
  TreeCounts counts;
  std::vector<std::string> dirs;
  std::vector<FileItem> files;
  Connection connection(connect);
  std::deque<Pending> queue{{std::string(remote_dir), ""}};
  std::size_t listed = 0;
  std::size_t path_bytes = 0;
  while (!queue.empty()) {
    const Pending folder = std::move(queue.front());
    queue.pop_front();
    // A server can describe a tree without end.
    if (++listed > kMaxTreeFolders) {
      ++counts.skipped;
      continue;
    }
    FtpSession* session = connection.get();
    auto listing = session ? ftp_list_dir(*session, folder.source) : Result<std::vector<RemoteEntry>>(Error{""});
    connection.drop();
    if (!listing) {
      ++counts.skipped;
      continue;
    }
    for (const auto& entry : listing.value()) {
      if (!is_safe_entry_name(entry.name)) {
        ++counts.skipped;
        continue;
      }
      const std::string relative = child_relative(folder.relative, entry.name);
      const std::string remote = join_remote(folder.source, entry.name);
      // Names past the bound are left out, as folders past the count are.
      path_bytes += relative.size() + remote.size();
      if (path_bytes > kMaxTreePathBytes) {
        ++counts.skipped;
        continue;
      }
      if (entry.is_dir) {
        dirs.push_back(relative);
        queue.push_back({remote, relative});
      } else {
        files.push_back({relative, remote});
      }
    }
  }

  counts.files = static_cast<std::uint32_t>(files.size());
  counts.dirs = static_cast<std::uint32_t>(dirs.size());
  auto root = LocalFolder::open(local_dir, true);
  if (!root) {
    counts.skipped += static_cast<std::uint32_t>(1 + dirs.size() + files.size());
    return counts;
  }
  for (const auto& dir : dirs)
    if (!root.value().below(dir, true)) ++counts.skipped;
  for (const auto& file : files) {
    FtpSession* session = connection.get();
    if (!session || !ftp_download_below(*session, file.source, root.value(), file.relative)) ++counts.skipped;
    connection.drop();
  }
  return counts;
}

}  // namespace corvix::transfer::ftp
