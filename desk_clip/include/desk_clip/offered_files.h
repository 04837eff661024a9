// The files one side offered its peer: the source paths of the last file list
// its clip channel sent. A GET is served only for one of them; a clipboard
// change that is no file list, and the end of the clip connection, clear them.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace desk_clip {

class OfferedFiles {
 public:
  // The paths of a newly sent file list replace the previous ones.
  void replace(std::vector<std::string> paths);
  void clear();
  bool contains(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> paths_;
};

}  // namespace desk_clip
