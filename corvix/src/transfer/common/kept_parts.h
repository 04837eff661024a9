// What a transfer that broke off left for its resume: the temporary file it
// was writing, under that file's own name (never the target's), recorded by
// the transfer's direction, tab and paths. A resume takes the record and
// reopens that file; a whole new transfer of the same paths takes it to
// remove the file. Records live as long as the process.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvix::transfer {

struct KeptPart {
  std::string name;  // the remote temporary's path, or the local partial's name in its folder
  std::uint64_t device = 0, inode = 0;  // a local partial's identity
};

class KeptParts {
 public:
  static constexpr std::size_t kLimit = 256;  // the oldest record goes beyond this
  static KeptParts& process();

  static std::string key(std::string_view direction, const std::string& tab_id, const std::string& remote_path,
                         const std::string& local_path);
  void keep(const std::string& key, KeptPart part);
  std::optional<KeptPart> take(const std::string& key);

 private:
  std::mutex mutex_;
  std::deque<std::pair<std::string, KeptPart>> parts_;
};

}  // namespace corvix::transfer
