#include "transfer/ftp/edit.h"

#include "transfer/ftp/files.h"

namespace corvix::transfer::ftp {

Result<std::filesystem::path> prepare_edit_copy(FtpSession& session, std::string_view tab_id, std::string_view remote_path) {
  const auto made = new_edit_copy_path(tab_id, remote_path);
  if (!made) return Error{made.error()};
  const std::filesystem::path& copy = made.value();
  if (const Status fetched = ftp_download_file(session, remote_path, copy, Parents::keep); !fetched) {
    if (fetched.error().starts_with("Failed to write local file: "))
      return Error{"Failed to write temporary edit file: " + fetched.error().substr(28)};
    return Error{fetched.error()};
  }
  return copy;
}

}  // namespace corvix::transfer::ftp
