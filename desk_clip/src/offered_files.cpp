#include "desk_clip/offered_files.h"

namespace desk_clip {

void OfferedFiles::replace(std::vector<std::string> paths) {
  std::set<std::string, std::less<>> fresh(std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
  const std::lock_guard lock(mutex_);
  paths_.swap(fresh);
}

void OfferedFiles::clear() {
  const std::lock_guard lock(mutex_);
  paths_.clear();
}

bool OfferedFiles::contains(std::string_view path) const {
  const std::lock_guard lock(mutex_);
  return paths_.find(path) != paths_.end();
}

}  // namespace desk_clip
