#include "transfer/ssh/upload_names.h"

#include <mutex>
#include <set>

#include "transfer/common/local_files.h"

namespace corvix::transfer {

namespace {

constexpr std::string_view kUploadInfix = ".zembrik-upload-";

class ClaimedNames {
 public:
  static ClaimedNames& process() {
    static ClaimedNames names;
    return names;
  }
  bool claim(const std::string& name) {
    std::lock_guard lock(mutex_);
    return running_.insert(name).second;
  }
  void release(const std::string& name) {
    std::lock_guard lock(mutex_);
    running_.erase(name);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> running_;
};

}  // namespace

std::string unique_upload_name(const std::string& remote_path) {
  return remote_path + std::string(kUploadInfix) + unique_suffix();
}

OwnUploadName::OwnUploadName(const std::string& remote_path)
    : path_(remote_path + std::string(kUploadInfix) + "part"), claimed_(ClaimedNames::process().claim(path_)) {}

OwnUploadName::~OwnUploadName() {
  if (claimed_) ClaimedNames::process().release(path_);
}

}  // namespace corvix::transfer
