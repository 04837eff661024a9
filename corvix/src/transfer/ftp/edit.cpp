#include "transfer/ftp/edit.h"

#include "transfer/ftp/files.h"

namespace corvix::transfer::ftp {

Result<std::filesystem::path> prepare_edit_copy(FtpSession& session, std::string_view tab_id, std::string_view remote_path) {
  const auto made = new_edit_copy_path(tab_id, remote_path);
  if (!made) return made.failure();
  const std::filesystem::path& copy = made.value();
  if (const Status fetched = ftp_fetch_file(session, remote_path, copy); !fetched) {
    if (fetched.kind() == ErrorKind::own_side) {
      return fetched.failure().with_context("Failed to write temporary edit file");
    }
    return fetched.failure();
  }
  return copy;
}

}  // namespace corvix::transfer::ftp
