// The files this agent offered the viewer: the source paths of the last file
// list that the clipboard channel sent. A GET is served only for one of them.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo::files {

class OfferedFiles {
 public:
  // The paths of a newly sent file list replace the previous ones.
  void replace(std::vector<std::string> paths);
  // No list stands (the clipboard channel's connection ended).
  void clear();
  bool contains(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> paths_;
};

// The process's offers, written by the clipboard channel.
OfferedFiles& offered_files();

}  // namespace quenlo::files
