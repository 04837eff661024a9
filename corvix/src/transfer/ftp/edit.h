// The local working copy of a remote file opened for editing:
// <data dir>/remote-edit/<tab>/<unix ms>-<name>.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base.h"
#include "transfer/ftp/session.h"

namespace corvix::transfer::ftp {

// The last component of a remote path ("/" and "\" both separate; none for a
// root or a path ending in ".."), made safe; "remote-file" when there is none.
std::string edit_copy_name(std::string_view remote_path);

// Downloads the file into a new working copy and returns its path; a failed
// download leaves no copy.
Result<std::filesystem::path> prepare_edit_copy(FtpSession& session, std::string_view tab_id, std::string_view remote_path);

}  // namespace corvix::transfer::ftp
