// The local working copy of a remote file opened for editing:
// <data dir>/remote-edit/<tab>/<unix ms>-<name>.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base.h"
#include "transfer/common/edit_copy.h"
#include "transfer/ftp/session.h"

namespace corvix::transfer::ftp {

// Downloads the file into a new working copy and returns its path; a failed
// download leaves no copy.
Result<std::filesystem::path> prepare_edit_copy(FtpSession& session, std::string_view tab_id, std::string_view remote_path);

}  // namespace corvix::transfer::ftp
