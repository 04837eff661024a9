#include "transfer/ssh/sftp_files.h"

#include <poll.h>
#include <sys/stat.h>

#include <memory>

#include "base/unicode_text.h"
#include "transfer/common/local_files.h"
#include "transfer/ssh/remote_command.h"
#include "transfer/ssh/scp.h"
#include "transfer/ssh/upload_names.h"

namespace corvix::transfer {

namespace {

// The name as the page's text: a server's bytes that are not UTF-8 stay apart, never invalid text.
std::string remote_label(const std::string& remote_path) {
  const auto slash = remote_path.rfind('/');
  return escaped_name_text(slash == std::string::npos ? remote_path : remote_path.substr(slash + 1));
}

std::string local_label(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return decode_utf8_lossy(name.empty() ? path.string() : name);
}

std::uint64_t local_size(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// Each acknowledged piece is reported, and paced when `paced`.
std::function<void(std::size_t)> pace_and_report(const SshTab& tab, OpProgressTicker& ticker, bool paced) {
  return [&tab, &ticker, paced](std::size_t size) {
    if (paced) tab.limiter().throttle(size);
    ticker.set_done(ticker.doneBytes + size);
  };
}

// A large upload is flushed to disk on the server while it arrives, through
// a second session that holds the temporary file open for reading: the
// file's own session serves one request at a time, so its flush before the
// rename would stop the writes behind it, and would then have the whole file
// left to write. This one's answers are taken as they come, one flush at a
// time; without it (or once it fails) that last flush does it all.
class FlushAhead {
 public:
  static constexpr std::uint64_t kStep = 32 << 20;

  FlushAhead(const SshTab& tab, std::string path) : tab_(tab), path_(std::move(path)) {}

  void confirmed(std::uint64_t bytes) {
    if (failed_) return;
    since_ += bytes;
    if (pending_) {
      pollfd ready{session_->fd(), POLLIN, 0};
      if (!session_->reply_buffered() && ::poll(&ready, 1, 0) != 1) return;
      failed_ = !session_->next_reply();
      pending_ = false;
    }
    if (failed_ || since_ < kStep) return;
    since_ = 0;
    if (!session_) failed_ = !open();
    if (failed_) return;
    pending_ = static_cast<bool>(session_->post_fsync(handle_));
    failed_ = !pending_;
  }

 private:
  bool open() {
    auto opened = SftpSession::open(tab_.connection());
    if (!opened || !opened.value()->offers("fsync@openssh.com")) return false;
    auto handle = opened.value()->open_file(path_, kSftpRead);
    if (!handle) return false;
    session_ = std::move(opened).value();
    handle_ = std::move(handle).value();
    return true;
  }

  const SshTab& tab_;
  const std::string path_;
  std::unique_ptr<SftpSession> session_;
  std::string handle_;
  std::uint64_t since_ = 0;
  bool pending_ = false;
  bool failed_ = false;
};

Status put_through(SftpSession& session, const SshTab& tab, const std::string& remote_path,
                   const std::string& temporary, const ByteSource& source, OpProgressTicker& ticker,
                   const ReplacingWrite& style) {
  auto handle = session.open_file(temporary, kSftpWrite | kSftpCreate | kSftpTruncate | kSftpExclusive);
  if (!handle) return handle.failure().with_context(style.create);
  const bool flushes = session.offers("fsync@openssh.com");
  FlushAhead ahead(tab, temporary);
  const auto report = pace_and_report(tab, ticker, style.paced);
  Status wrote = session.write_all(handle.value(), 0, source, [&](std::size_t size) {
    report(size);
    if (flushes) ahead.confirmed(size);
  });
  if (!wrote && wrote.kind() != ErrorKind::own_side) {
    wrote = wrote.failure().with_context(style.write);
  }
  if (wrote && flushes)
    if (auto synced = session.fsync(handle.value()); !synced) {
      wrote = synced.failure().with_context(style.flush);
    }
  auto closed = session.close(handle.value());
  if (wrote && !closed) wrote = closed.failure().with_context(style.close);
  if (wrote) wrote = sftp_replace_by_rename(session, temporary, remote_path);
  if (!wrote) session.remove(temporary);
  return wrote;
}

// The target's own temporary name, its stale file (from an upload that was
// cut off) removed first; a unique name while another upload holds it.
Status put_single(SftpSession& session, const SshTab& tab, const std::string& remote_path, const ByteSource& source,
                  OpProgressTicker& ticker) {
  const OwnUploadName own(remote_path);
  const auto unique = [&] {
    return put_through(session, tab, remote_path, unique_upload_name(remote_path), source, ticker, {});
  };
  if (!own.claimed()) return unique();
  // Only a regular file is ours to remove; a missing one is the usual case.
  if (auto stale = session.lstat(own.path()); stale) {
    if (!stale.value().is_regular()) return unique();
    session.remove(own.path());
  }
  return put_through(session, tab, remote_path, own.path(), source, ticker, {});
}

std::string parent_of(const std::string& remote_path) {
  const auto slash = remote_path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : remote_path.substr(0, slash);
}

// The parent folder is made unless the cache knows it. A folder the cache
// knew but the server has lost since (removed behind this tab's back) fails
// the temporary's create as missing: the cache forgets it, the folder is made
// again and the upload tried once more. Nothing was read from `source` then.
Status put_into_parent(const SshTab& tab, const std::string& remote_path, const ByteSource& source,
                       OpProgressTicker& ticker,
                       const std::function<Status(SftpSession&)>& check = [](SftpSession&) { return Status(); }) {
  const std::string parent = parent_of(remote_path);
  const bool cached = !parent.empty() && tab.dirs().is_known_dir(tab.id(), parent);
  if (auto made = ensure_remote_parent_dir(tab, remote_path); !made) return made;
  auto session = SftpSession::open(tab.connection());
  if (!session) return session.failure();
  if (auto checked = check(*session.value()); !checked) return checked;
  Status put = put_single(*session.value(), tab, remote_path, source, ticker);
  if (put || !cached || put.kind() != ErrorKind::not_found || ticker.doneBytes != 0) return put;
  tab.dirs().forget_with_parents(tab.id(), parent);
  if (auto made = ensure_remote_parent_dir(tab, remote_path); !made) return made;
  return put_single(*session.value(), tab, remote_path, source, ticker);
}

// Whole uploads go through a temporary name, so no earlier attempt of ours
// has written the target in place: its bytes up to the offset are the old
// file's, not the new one's. A resume is checked and then sent whole.
Status upload_resumed(const SshTab& tab, int local, const std::string& remote_path, std::uint64_t offset,
                      OpProgressTicker& ticker) {
  if (ticker.totalBytes < offset)
    return Error{"断点续传起点 " + std::to_string(offset) + " 超过本地文件大小 " + std::to_string(ticker.totalBytes)};
  return put_into_parent(tab, remote_path, local_source(local), ticker, [&](SftpSession& session) -> Status {
    auto remote = session.stat(remote_path);
    const std::uint64_t remote_size = remote && remote.value().size ? *remote.value().size : 0;
    if (offset > remote_size)
      return Error{"断点续传起点 " + std::to_string(offset) + " 超过远程文件大小 " + std::to_string(remote_size)};
    return {};
  });
}

}  // namespace

ByteSource local_source(int fd) {
  return [fd](char* data, std::size_t size) -> Result<std::size_t> {
    auto n = read_local(fd, data, size);
    if (!n) return n.failure().with_context("Failed to read local file", ErrorKind::own_side);
    return n;
  };
}

Status sftp_replace_by_rename(SftpSession& session, const std::string& from, const std::string& to) {
  // A server may offer posix-rename and still refuse it (a file system
  // without atomic replace): then the plain route below is taken.
  std::string refused;
  if (session.offers("posix-rename@openssh.com")) {
    auto renamed = session.posix_rename(from, to);
    if (renamed) return {};
    refused = "posix-rename failed (" + renamed.error() + "); ";
  }
  auto renamed = session.rename(from, to);
  if (renamed) return {};
  const std::string first = "Failed to replace remote file: " + refused + "rename failed (" + renamed.error() + "); ";
  // A folder is never moved aside: the new file would take its name and its
  // contents would be left under the backup name.
  if (auto target = session.lstat(to); target && target.value().is_dir()) return Error{first + "the target is a folder"};
  // The old target goes aside and comes back if the new file cannot take its place.
  const std::string backup = to + ".zembrik-backup-" + unique_suffix();
  if (auto aside = session.rename(to, backup); !aside)
    return Error{first + "Failed to move existing remote file aside: " + aside.error()};
  if (auto placed = session.rename(from, to); !placed) {
    const auto restored = session.rename(backup, to);
    return Error{first + "Failed to rename after moving target aside: " + placed.error() +
                 (restored ? "" : "; the old file is kept as " + backup)};
  }
  session.remove(backup);
  return {};
}

Status sftp_put_replacing(SftpSession& session, const SshTab& tab, const std::string& remote_path,
                          const ByteSource& source, OpProgressTicker& ticker, const ReplacingWrite& style) {
  return put_through(session, tab, remote_path, unique_upload_name(remote_path), source, ticker, style);
}

Status sftp_put_replacing(const SshTab& tab, const std::string& remote_path, const ByteSource& source,
                          OpProgressTicker& ticker) {
  return put_into_parent(tab, remote_path, source, ticker);
}

Status transfer_upload_file(const SshTab& tab, const std::filesystem::path& local_path, const std::string& remote_path,
                            std::uint64_t offset, const OpProgress* progress) {
  auto local = open_local_for_reading(local_path);
  const std::uint64_t size = local ? local_size(local.value().get()) : 0;
  if (progress) progress->emit(0, size, 0, 1, local_label(local_path));
  OpProgressTicker ticker{local_label(local_path), progress, size, 0, 0, 1};
  // A whole file is read from the start, a resume opens it to go on.
  const char* unreadable = offset == 0 ? "Failed to read local file" : "Failed to open local file";
  if (tab.uses_scp()) {
    if (offset != 0) return Error{kScpNoResume};
    if (progress) progress->emit(0, 0, 0, 0, ticker.current);
    if (!local) return local.failure().with_context(unreadable);
    return scp_upload_file(tab, local.value().get(), size, remote_path);
  }
  if (!local) return local.failure().with_context(unreadable);
  if (offset == 0) return sftp_put_replacing(tab, remote_path, local_source(local.value().get()), ticker);
  return upload_resumed(tab, local.value().get(), remote_path, offset, ticker);
}

Status transfer_download_file(const SshTab& tab, const std::string& remote_path,
                              const std::filesystem::path& local_path, std::uint64_t offset,
                              const OpProgress* progress) {
  const std::string label = remote_label(remote_path);
  if (tab.uses_scp()) {
    if (offset != 0) return Error{kScpNoResume};
    if (progress) progress->emit(0, 0, 0, 0, label);
    return scp_download_file(tab, remote_path, local_path);
  }
  // Whole downloads go through a partial file, so no earlier attempt of ours
  // has written the local target in place: its bytes up to the offset are
  // whatever file was there before. A resume is checked and then fetched whole.
  if (offset > 0) {
    std::error_code failed;
    const auto have = std::filesystem::file_size(local_path, failed);
    if (failed || have < offset)
      return Error{"断点续传起点 " + std::to_string(offset) + " 超过本地已有大小 " +
                   std::to_string(failed ? 0 : have) + "，请重新完整下载"};
  }
  auto session = SftpSession::open(tab.connection());
  if (!session) return session.failure();
  SftpSession& sftp = *session.value();
  OpProgressTicker ticker{label, progress, 0, 0, 0, 1};
  if (progress) {
    auto listed = sftp.stat(remote_path);
    ticker.totalBytes = listed && listed.value().size ? *listed.value().size : 0;
    ticker.report();
  }
  auto handle = sftp.open_file(remote_path, kSftpRead);
  if (!handle) return handle.failure().with_context("Failed to open remote file");
  auto attrs = sftp.fstat(handle.value());
  const bool sized = attrs && attrs.value().size;
  const std::uint64_t remote_size = sized ? *attrs.value().size : 0;

  auto partial = PartialFile::beside(local_path);
  if (!partial) {
    sftp.close(handle.value());
    return partial.failure().with_context("Failed to open local file");
  }
  auto read = sftp.read_all(handle.value(), 0, [&](std::string_view bytes) -> Status {
    if (auto wrote = partial.value().write(bytes); !wrote) {
      return wrote.failure().with_context("Failed to write local file", ErrorKind::own_side);
    }
    tab.limiter().throttle(bytes.size());
    ticker.set_done(ticker.doneBytes + bytes.size());
    return {};
  });
  sftp.close(handle.value());
  if (!read) {
    return read.kind() == ErrorKind::own_side ? read.failure()
                                              : read.failure().with_context("Failed to read remote file");
  }
  // Only a file of the length the server announced counts as complete.
  if (sized && read.value() != remote_size)
    return Error{"Failed to read remote file: got " + std::to_string(read.value()) + " of " +
                 std::to_string(remote_size) + " bytes"};
  if (auto committed = partial.value().commit(); !committed) {
    return committed.failure().with_context("Failed to close local file");
  }
  return {};
}

}  // namespace corvix::transfer
