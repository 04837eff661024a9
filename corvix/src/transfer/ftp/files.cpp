#include "transfer/ftp/files.h"

#include "platform/files.h"
#include "transfer/common/local_files.h"
#include "transfer/ftp/data.h"

namespace corvix::transfer::ftp {

namespace {

Status upload_from(FtpSession& session, const platform::ReadableFile& file, std::string_view remote) {
  std::uint64_t offset = 0;
  return ftp_store_replacing(session, remote, [&](std::string& chunk) -> Status {
    chunk.clear();
    if (const Status read = file.read_at(offset, kDataChunk, chunk); !read)
      return read.failure().with_context("Failed to read local file");
    offset += chunk.size();
    return {};
  });
}

// A failure of the local copy keeps its own text, of kind own_side, for the
// caller to name the file.
Error local_copy_failure(const Status& failed) { return {failed.error(), ErrorKind::own_side}; }

Status retrieve_into(FtpSession& session, std::string_view remote, PartialFile& partial) {
  return ftp_retrieve(session, remote, [&](std::string_view bytes) -> Status {
    if (const Status written = partial.write(bytes); !written) return local_copy_failure(written);
    return {};
  });
}

Status naming_local_file(Status fetched) {
  if (fetched.kind() != ErrorKind::own_side) return fetched;
  return std::move(fetched).failure().with_context("Failed to write local file");
}

Status fetch_into(FtpSession& session, std::string_view remote, Result<PartialFile> partial) {
  if (!partial) return Error{partial.error(), ErrorKind::own_side};
  if (const Status received = retrieve_into(session, remote, partial.value()); !received) return received;
  if (const Status placed = partial.value().commit(); !placed) return local_copy_failure(placed);
  return {};
}

}  // namespace

Status ftp_upload_file(FtpSession& session, const std::filesystem::path& local, std::string_view remote) {
  const auto file = platform::ReadableFile::open(local);
  if (!file) return file.failure().with_context("Failed to read local file");
  return upload_from(session, file.value(), remote);
}

Status ftp_fetch_file(FtpSession& session, std::string_view remote, const std::filesystem::path& local) {
  return fetch_into(session, remote, PartialFile::beside(local));
}

Status ftp_download_below(FtpSession& session, std::string_view remote, const LocalFolder& root,
                          std::string_view relative) {
  return naming_local_file(fetch_into(session, remote, PartialFile::below(root, relative)));
}

Status ftp_download_file(FtpSession& session, std::string_view remote, const std::filesystem::path& local,
                         Parents parents) {
  if (parents == Parents::create && local.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(local.parent_path(), ec);
    if (ec) return Error{"Failed to create local directory: " + ec.message()};
  }
  return naming_local_file(ftp_fetch_file(session, remote, local));
}

Status ftp_copy_file(FtpSession& session, std::string_view from, std::string_view to) {
  auto partial = PartialFile::beside(std::filesystem::temp_directory_path() / "corvix-ftp-copy");
  if (!partial) return partial.failure().with_context("Failed to create a temporary file");
  if (Status received = retrieve_into(session, from, partial.value()); !received) {
    return naming_local_file(std::move(received));
  }
  const auto file = platform::ReadableFile::open(partial.value().path(), platform::Links::refuse);
  if (!file) return file.failure().with_context("Failed to read local file");
  return upload_from(session, file.value(), to);
}

}  // namespace corvix::transfer::ftp
