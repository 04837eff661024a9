// Transfers between a local file and the server, streamed in chunks: a
// download is written to a partial file that takes the target's name only
// once the server has confirmed the whole transfer.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/base.h"
#include "transfer/common/local_folder.h"
#include "transfer/ftp/session.h"

namespace corvix::transfer::ftp {

// Fails with "Failed to read local file: {}" when the file cannot be opened.
Status ftp_upload_file(FtpSession& session, const std::filesystem::path& local, std::string_view remote);

// Into an existing folder. A failure of the local file is of kind own_side and
// reads as the file's own error, for the caller to name.
Status ftp_fetch_file(FtpSession& session, std::string_view remote, const std::filesystem::path& local);

// Into the file `relative` below `root`, whose folders exist; no component is
// followed as a link. Failures read as those of ftp_download_file.
Status ftp_download_below(FtpSession& session, std::string_view remote, const LocalFolder& root,
                          std::string_view relative);

enum class Parents { create, keep };
// Parents::create makes the local folder chain first ("Failed to create local
// directory: {}"); a failure of the local file reads "Failed to write local
// file: {}".
Status ftp_download_file(FtpSession& session, std::string_view remote, const std::filesystem::path& local,
                         Parents parents);

// A server-side copy through a private local temporary file.
Status ftp_copy_file(FtpSession& session, std::string_view from, std::string_view to);

}  // namespace corvix::transfer::ftp
