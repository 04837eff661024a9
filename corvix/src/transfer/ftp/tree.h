// Whole directory trees in either direction, breadth first. A directory or
// file that fails is counted in `skipped` and the walk goes on.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/base.h"
#include "transfer/ftp/session.h"
#include "transfer/common/records.h"

namespace corvix::transfer::ftp {

// "{dir}/{relative}" with every "/" at the end of `dir` removed first.
std::string join_remote(std::string_view dir, std::string_view relative);

// Whether a name from a listing may become a local file name: a safe peer
// name (no "/", "\", NUL or other control character, not "", "." or "..")
// without ":".
bool is_safe_entry_name(std::string_view name);

// At most this many folders are listed in one download; the rest are skipped.
inline constexpr std::size_t kMaxTreeFolders = 100000;

// Opens a connection: the first, and another after a failure.
using Connect = std::function<Result<FtpSession>()>;

// Fails only when the first connection fails.
Result<TreeCounts> upload_tree(const Connect& connect, const std::filesystem::path& local_dir,
                                   std::string_view remote_dir);
TreeCounts download_tree(const Connect& connect, std::string_view remote_dir,
                             const std::filesystem::path& local_dir);

}  // namespace corvix::transfer::ftp
