// Where a remote file opened for editing is copied to:
// <data dir>/remote-edit/<tab>/<unix ms>-<name>, in a private folder per tab.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base.h"

namespace corvix::transfer {

// The last component of a remote path ("/" and "\" both separate; none for a
// root or a path ending in ".."), made safe; "remote-file" when there is none.
std::string edit_copy_name(std::string_view remote_path);

// A path for a new working copy, its folder made (mode 0700); no file exists
// there yet, even for two calls within one millisecond.
Result<std::filesystem::path> new_edit_copy_path(std::string_view tab_id, std::string_view remote_path);

}  // namespace corvix::transfer
