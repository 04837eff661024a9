// Temporary names of uploads beside their targets. A single file's upload goes
// through one name per target, "<target>.zembrik-upload-part", so an upload cut
// short (a lost connection) leaves a file that the next upload of the same
// target knows as its own and removes. The name is claimed while its upload
// runs: a second upload of the same target in this process, or a name that
// something other than a regular file stands on, takes a unique name instead.
#pragma once

#include <string>

namespace corvix::transfer {

// "<target>.zembrik-upload-<unique>", never in use by another upload.
std::string unique_upload_name(const std::string& remote_path);

class OwnUploadName {
 public:
  explicit OwnUploadName(const std::string& remote_path);
  ~OwnUploadName();
  OwnUploadName(const OwnUploadName&) = delete;
  OwnUploadName& operator=(const OwnUploadName&) = delete;

  // "<target>.zembrik-upload-part".
  const std::string& path() const { return path_; }
  // False while another upload of the same target in this process holds the name.
  bool claimed() const { return claimed_; }

 private:
  std::string path_;
  bool claimed_;
};

}  // namespace corvix::transfer
