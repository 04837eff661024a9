// Single files over SFTP: the replacing write through a temporary name and a
// rename that never loses the old target, and the upload and download of one
// local file, paced and reported. Neither ever writes its target in place,
// so a resume is checked against the sizes and then sent whole through a
// temporary or partial name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/base.h"
#include "transfer/common/progress.h"
#include "transfer/ssh/sftp_session.h"
#include "transfer/ssh/ssh_tab.h"

namespace corvix::transfer {

using ByteSource = std::function<Result<std::size_t>(char*, std::size_t)>;

// Writes what `source` yields to a temporary file beside `remote_path` and
// moves it over the target once it is complete. The target is never lost.
Status sftp_put_replacing(const SshTab& tab, const std::string& remote_path, const ByteSource& source,
                          OpProgressTicker& ticker);
// The same on an open session, after the caller made the parent folder.
Status sftp_put_replacing(SftpSession& session, const SshTab& tab, const std::string& remote_path,
                          const ByteSource& source, OpProgressTicker& ticker);
// Renames `from` over `to`, by posix-rename when offered, else through a backup of `to`.
Status sftp_replace_by_rename(SftpSession& session, const std::string& from, const std::string& to);

Status transfer_upload_file(const SshTab& tab, const std::filesystem::path& local_path, const std::string& remote_path,
                            std::uint64_t offset, const OpProgress* progress);
Status transfer_download_file(const SshTab& tab, const std::string& remote_path,
                              const std::filesystem::path& local_path, std::uint64_t offset,
                              const OpProgress* progress);

// The texts of refused resumes.
inline constexpr const char* kScpNoResume = "SCP 模式不支持断点续传，请在该标签的设置里改用 SFTP";

}  // namespace corvix::transfer
