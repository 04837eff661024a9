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

// Reads of a local file; a failure is this side's: "Failed to read local file: …".
ByteSource local_source(int fd);

// How a replacing write names its failing steps, and whether the process's rate limit paces it.
struct ReplacingWrite {
  const char* create = "Failed to create remote file";
  const char* write = "Failed to write remote file";
  const char* flush = "Failed to flush remote file";
  const char* close = "Failed to close remote file";
  bool paced = true;
};
// The target of a copy on the server: unpaced, named as the copy's target.
inline constexpr ReplacingWrite kCopyTarget{"Failed to create target file", "Failed to write target file",
                                            "Failed to flush target file", "Failed to close target file", false};

// Writes what `source` yields to a temporary file beside `remote_path` and
// moves it over the target once it is complete. The target is never lost.
Status sftp_put_replacing(const SshTab& tab, const std::string& remote_path, const ByteSource& source,
                          OpProgressTicker& ticker);
// The same on an open session, after the caller made the parent folder.
Status sftp_put_replacing(SftpSession& session, const SshTab& tab, const std::string& remote_path,
                          const ByteSource& source, OpProgressTicker& ticker, const ReplacingWrite& style = {});
// Whether attributes read by name (`named`, an lstat) are those of the file
// written through a handle (`written`, its fstat before close): a regular
// file, no link, of the same size, mode, owner and modification time. A
// temporary is moved over its target only then.
bool is_written_file(const SftpAttrs& named, const SftpAttrs& written);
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
