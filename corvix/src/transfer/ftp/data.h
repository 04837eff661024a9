// Passive data connections ("EPSV", then "PASV") and what moves over them:
// downloads streamed to a sink, uploads streamed from a source under a
// temporary name and renamed over the target, and the one-reply path
// operations.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base.h"
#include "transfer/ftp/session.h"

namespace corvix::transfer::ftp {

// The data port of a 229 reply's "(|||port|)"; none when it does not parse.
std::optional<std::uint16_t> parse_epsv_port(std::string_view text);
// The data port of a 227 reply's "(h1,h2,h3,h4,p1,p2)"; none when it does not
// parse. The address in it is not used.
std::optional<std::uint16_t> parse_pasv_port(std::string_view text);

// Opens a passive data connection to the control connection's peer, sends
// `line` and waits for its preliminary (1xx) reply; secures the stream on an
// FTPS session.
Result<FtpStream> ftp_open_data(FtpSession& session, std::string_view line);

inline constexpr std::size_t kDataChunk = 1024 * 1024;

// Receives a chunk of a download; an error stops the transfer.
using ByteSink = std::function<Status(std::string_view)>;
// Replaces `chunk` with the next bytes of an upload, at most kDataChunk; an
// empty chunk ends it.
using ByteSource = std::function<Status(std::string& chunk)>;

// "RETR": every chunk to `sink`, then the final reply must be 2xx.
Status ftp_retrieve(FtpSession& session, std::string_view path, const ByteSink& sink);
// At most the first `limit` bytes of the file. A transfer stopped early is
// left unfinished: the session serves no further command after it.
Result<std::string> ftp_retrieve_start(FtpSession& session, std::string_view path, std::size_t limit);

// ".zembrik-upload-{pid}-{nanoseconds}" in the target's folder.
std::string ftp_temporary_upload_path(std::string_view path);

// Uploads under the temporary name, then renames it over `path`. The target
// is deleted only when the rename was refused at RNTO and the target exists;
// once it is deleted the temporary file, then the only copy, is kept and the
// error names it.
Status ftp_store_replacing(FtpSession& session, std::string_view path, const ByteSource& source);

Status ftp_make_dir(FtpSession& session, std::string_view path);
Status ftp_remove_dir(FtpSession& session, std::string_view path);
Status ftp_delete_file(FtpSession& session, std::string_view path);

struct RenameOutcome {
  Status status;
  bool refused_at_rnto = false;  // the source was accepted, the target refused
};
RenameOutcome ftp_rename_path(FtpSession& session, std::string_view from, std::string_view to);

// Whether the server knows `path` (MLST, else SIZE, else MDTM answered).
bool ftp_path_exists(FtpSession& session, std::string_view path);

}  // namespace corvix::transfer::ftp
