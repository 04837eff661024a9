// Listing and stat of remote paths on either road: over SFTP, or by the
// remote `ls` and `stat` programs on tabs that move files by SCP. Paths are
// the page's text (remote_paths.h); every shell argument is quoted and put
// after "--".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base.h"
#include "system/records.h"
#include "transfer/common/records.h"
#include "transfer/ssh/ssh_tab.h"

namespace corvix::transfer::sftp {

// Directories first, then by Unicode lower-case name; ".", ".." never listed.
Result<std::vector<RemoteEntry>> list_remote_dir(const SshTab& tab, const std::string& path);
Result<PathStat> stat_remote(const SshTab& tab, const std::string& path);
Result<RemoteFullStat> full_stat_remote(const SshTab& tab, const std::string& path);

// The readers of the remote programs' output. `ls` names are either printed
// with the escapes of `ls -b` or as they are.
enum class LsNames { escaped, as_printed };
std::vector<RemoteEntry> parse_ls_output(std::string_view text, LsNames names);
// "<size> [<modified>] …" of `stat -c '%s %Y'` or `stat -f '%z %m'`.
Result<PathStat> parse_stat_words(std::string_view text);
// "%F|%s|%Y|%a|%u|%U|%g|%G".
Result<RemoteFullStat> parse_full_stat(std::string_view text);

}  // namespace corvix::transfer::sftp
