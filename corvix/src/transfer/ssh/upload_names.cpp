#include "transfer/ssh/upload_names.h"

#include "transfer/common/local_files.h"

namespace corvix::transfer {

std::string unique_upload_name(const std::string& remote_path) {
  std::string name = remote_path + ".zembrik-upload-" + unique_suffix();
  // Without the system's random bytes the process id and the clock still keep it apart.
  if (auto random = random_name_part(8)) name += "-" + random.value();
  return name;
}

}  // namespace corvix::transfer
