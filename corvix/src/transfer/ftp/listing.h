// Directory listings ("MLSD", else "LIST" read as Unix ls lines) and the size
// and time of one path ("MLST", else "SIZE" and "MDTM").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.h"
#include "system/records.h"
#include "transfer/ftp/session.h"
#include "transfer/common/records.h"

namespace corvix::transfer::ftp {

// A listing larger than this is refused.
inline constexpr std::size_t kMaxListingBytes = 64u << 20;

// "YYYYMMDDHHMMSS[.fraction]" in UTC as decimal Unix seconds; none when it
// does not read.
std::optional<std::string> ftp_parse_timestamp(std::string_view text);

std::optional<RemoteEntry> parse_mlsd_line(std::string_view line);
std::optional<RemoteEntry> parse_ls_line(std::string_view line);

// The fields of an `ls -l` line that parse_ls_line reads, but the name: the
// line from the name's first field on, as printed (link target included).
struct LsLine {
  RemoteEntry entry;
  std::string_view name_text;
};
std::optional<LsLine> read_ls_line(std::string_view line);

// The entries of a listing's text, one for each line that reads, sorted.
std::vector<RemoteEntry> parse_mlsd_listing(std::string_view text);
std::vector<RemoteEntry> parse_ls_listing(std::string_view text);

// Directories first, then by lower-cased name, stable.
void sort_listing(std::vector<RemoteEntry>& entries);

Result<std::vector<RemoteEntry>> ftp_list_dir(FtpSession& session, std::string_view path);
// Never fails: what cannot be learnt is size 0 and no time.
PathStat ftp_stat_path(FtpSession& session, std::string_view path);

}  // namespace corvix::transfer::ftp
