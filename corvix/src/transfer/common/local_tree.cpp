#include "transfer/common/local_tree.h"

#include <deque>
#include <system_error>

namespace corvix::transfer {

namespace fs = std::filesystem;

TreeListing walk_local_tree(const fs::path& local_dir) {
  TreeListing listing;
  std::deque<std::pair<fs::path, std::string>> queue{{local_dir, ""}};
  while (!queue.empty()) {
    const auto [folder, rel] = queue.front();
    queue.pop_front();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
      ++listing.skipped;
      continue;
    }
    for (const fs::directory_entry& entry : it) {
      const std::string name = entry.path().filename().string();
      const std::string child_rel = rel.empty() ? name : rel + "/" + name;
      const fs::file_status status = entry.symlink_status(ec);
      if (ec || fs::is_symlink(status)) {
        ++listing.skipped;
      } else if (fs::is_directory(status)) {
        listing.dirs.push_back(child_rel);
        queue.emplace_back(entry.path(), child_rel);
      } else if (fs::is_regular_file(status)) {
        listing.files.push_back({child_rel, entry.path().string(), entry.file_size(ec)});
      } else {
        ++listing.skipped;
      }
    }
  }
  return listing;
}

}  // namespace corvix::transfer
