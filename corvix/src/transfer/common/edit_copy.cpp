#include "transfer/common/edit_copy.h"

#include <algorithm>
#include <chrono>

#include "base/unicode_text.h"
#include "core/data_dir.h"
#include "platform/files.h"
#include "transfer/common/remote_edit_name.h"

namespace corvix::transfer {

std::string edit_copy_name(std::string_view remote_path) {
  while (!remote_path.empty() && (remote_path.back() == '/' || remote_path.back() == '\\')) remote_path.remove_suffix(1);
  const auto separator = remote_path.find_last_of("/\\");
  const std::string_view last = separator == std::string_view::npos ? remote_path : remote_path.substr(separator + 1);
  if (last == ".." || zembrik::trim_white_space(last).empty()) return "remote-file";
  return remote_edit_file_name(last);
}

Result<std::filesystem::path> new_edit_copy_path(std::string_view tab_id, std::string_view remote_path) {
  const std::string name = edit_copy_name(remote_path);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  const std::filesystem::path folder = store::data_dir() / "remote-edit" / remote_edit_file_name(tab_id);
  if (const Status made = platform::make_private_dir(folder); !made)
    return made.failure().with_context("Failed to create remote edit directory");
  for (auto stamp = millis;; ++stamp) {
    std::filesystem::path copy = folder / (std::to_string(stamp) + "-" + name);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(copy, ec))) return copy;
  }
}

}  // namespace corvix::transfer
