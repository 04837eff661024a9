#include "transfer/ftp/tree.h"

#include <deque>
#include <optional>
#include <vector>

#include "base/unicode_text.h"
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
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

Result<TreeCounts> upload_tree(const Connect& connect, const std::filesystem::path& local_dir,
                                   std::string_view remote_dir) {
  TreeCounts counts;
  std::vector<std::string> dirs;
  std::vector<FileItem> files;
  std::deque<Pending> queue{{local_dir.string(), ""}};
  while (!queue.empty()) {
    const Pending folder = std::move(queue.front());
    queue.pop_front();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.source, ec);
    if (ec) {
      ++counts.skipped;
      continue;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) {
        ++counts.skipped;
        break;
      }
      const std::string name = zembrik::decode_utf8_lossy(it->path().filename().native());
      const std::string relative = child_relative(folder.relative, name);
      std::error_code kind;
      if (it->is_directory(kind) && !it->is_symlink(kind)) {
        dirs.push_back(relative);
        queue.push_back({it->path().string(), relative});
      } else {
        files.push_back({relative, it->path().string()});
      }
    }
  }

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
      if (entry.is_dir) {
        dirs.push_back(relative);
        queue.push_back({remote, relative});
      } else {
        files.push_back({relative, remote});
      }
    }
  }

  std::error_code ec;
  std::filesystem::create_directories(local_dir, ec);
  if (ec) ++counts.skipped;
  for (const auto& dir : dirs) {
    std::filesystem::create_directories(local_dir / dir, ec);
    if (ec) ++counts.skipped;
  }
  counts.files = static_cast<std::uint32_t>(files.size());
  counts.dirs = static_cast<std::uint32_t>(dirs.size());
  for (const auto& file : files) {
    FtpSession* session = connection.get();
    if (!session || !ftp_download_file(*session, file.source, local_dir / file.relative, Parents::keep)) ++counts.skipped;
    connection.drop();
  }
  return counts;
}

}  // namespace corvix::transfer::ftp
