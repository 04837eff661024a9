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
      return Error{"Failed to read local file: " + read.error()};
    offset += chunk.size();
    return {};
  });
}

Status retrieve_into(FtpSession& session, std::string_view remote, PartialFile& partial) {
  return ftp_retrieve(session, remote, [&](std::string_view bytes) -> Status {
    if (const Status written = partial.write(bytes); !written) return Error{"Failed to write local file: " + written.error()};
    return {};
  });
}

}  // namespace

Status ftp_upload_file(FtpSession& session, const std::filesystem::path& local, std::string_view remote) {
  const auto file = platform::ReadableFile::open(local);
  if (!file) return Error{"Failed to read local file: " + file.error()};
  return upload_from(session, file.value(), remote);
}

Status ftp_download_file(FtpSession& session, std::string_view remote, const std::filesystem::path& local,
                         Parents parents) {
  if (parents == Parents::create && local.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(local.parent_path(), ec);
    if (ec) return Error{"Failed to create local directory: " + ec.message()};
  }
  auto partial = PartialFile::beside(local);
  if (!partial) return Error{"Failed to write local file: " + partial.error()};
  if (const Status received = retrieve_into(session, remote, partial.value()); !received) return received;
  if (const Status placed = partial.value().commit(); !placed) return Error{"Failed to write local file: " + placed.error()};
  return {};
}

Status ftp_copy_file(FtpSession& session, std::string_view from, std::string_view to) {
  auto partial = PartialFile::beside(std::filesystem::temp_directory_path() / "corvix-ftp-copy");
  if (!partial) return Error{"Failed to create a temporary file: " + partial.error()};
  if (const Status received = retrieve_into(session, from, partial.value()); !received) return received;
  const auto file = platform::ReadableFile::open(partial.value().path(), platform::Links::refuse);
  if (!file) return Error{"Failed to read local file: " + file.error()};
  return upload_from(session, file.value(), to);
}

}  // namespace corvix::transfer::ftp
