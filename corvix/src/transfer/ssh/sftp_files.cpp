#include "transfer/ssh/sftp_files.h"

#include <poll.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "base/unicode_text.h"
#include "transfer/common/kept_parts.h"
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

// What stands at a temporary's name once a replacing write failed.
enum class Left {
  nothing,     // it was moved over the target, or never made
  unfinished,  // this upload's bytes, cut short: kept for a resume or removed
  finished,    // this upload's whole file, which could not take the target's place: removed
  foreign,     // something put there instead of this upload's file: left alone
};
struct Placed {
  Status status;
  Left left = Left::nothing;
};

// Whether `path` still names the file written through the handle whose
// attributes are `written`: no link, no other file in its place.
Status still_names_written_file(SftpSession& session, const std::string& path, const SftpAttrs& written) {
  auto named = session.lstat(path);
  if (!named) return named.failure().with_context("Failed to check remote file");
  if (!is_written_file(named.value(), written))
    return Error{"Failed to replace remote file: the temporary file " + escaped_name_text(path) +
                 " was replaced by something else"};
  return {};
}

// Writes what `source` yields into the open temporary from `from` on and
// moves the temporary over the target, but only while its name still holds
// the file written through the handle.
Placed write_and_place(SftpSession& session, const SshTab& tab, const std::string& remote_path,
                       const std::string& temporary, const std::string& handle, std::uint64_t from,
                       const ByteSource& source, OpProgressTicker& ticker, const ReplacingWrite& style) {
  const bool flushes = session.offers("fsync@openssh.com");
  FlushAhead ahead(tab, temporary);
  const auto report = pace_and_report(tab, ticker, style.paced);
  Status wrote = session.write_all(handle, from, source, [&](std::size_t size) {
    report(size);
    if (flushes) ahead.confirmed(size);
  });
  if (!wrote && wrote.kind() != ErrorKind::own_side) {
    wrote = wrote.failure().with_context(style.write);
  }
  if (wrote && flushes)
    if (auto synced = session.fsync(handle); !synced) {
      wrote = synced.failure().with_context(style.flush);
    }
  Result<SftpAttrs> written = SftpAttrs{};
  if (wrote) {
    written = session.fstat(handle);
    if (!written) wrote = written.failure().with_context("Failed to check remote file");
  }
  auto closed = session.close(handle);
  if (wrote && !closed) wrote = closed.failure().with_context(style.close);
  if (!wrote) return {wrote, Left::unfinished};
  if (auto same = still_names_written_file(session, temporary, written.value()); !same) return {same, Left::foreign};
  if (auto replaced = sftp_replace_by_rename(session, temporary, remote_path); !replaced)
    return {replaced, Left::finished};
  return {};
}

// What a replacing write of a new temporary answers, and the temporary it
// left for a resume when asked to keep one.
struct Put {
  Status status;
  std::string kept = {};
};

// A new temporary beside the target, created exclusively (never through a
// link) and written whole. One that fails is removed; when it cannot be (the
// connection is gone), it is the kept one if `keeps` and the server confirmed
// some of its bytes.
Put put_new(SftpSession& session, const SshTab& tab, const std::string& remote_path, const ByteSource& source,
            OpProgressTicker& ticker, const ReplacingWrite& style, bool keeps) {
  const std::string temporary = unique_upload_name(remote_path);
  auto handle = session.open_file(temporary, kSftpWrite | kSftpCreate | kSftpTruncate | kSftpExclusive);
  if (!handle) return {handle.failure().with_context(style.create)};
  const std::uint64_t before = ticker.doneBytes;
  Placed placed = write_and_place(session, tab, remote_path, temporary, handle.value(), 0, source, ticker, style);
  if (placed.left != Left::unfinished && placed.left != Left::finished) return {placed.status};
  const bool removed = static_cast<bool>(session.remove(temporary));
  if (!removed && placed.left == Left::unfinished && keeps && ticker.doneBytes > before)
    return {placed.status, temporary};
  return {placed.status};
}

// The temporary a cut upload of the same paths kept is removed before a whole
// new upload, while it is a regular file.
void remove_kept(SftpSession& session, const std::optional<KeptPart>& kept) {
  if (!kept) return;
  if (auto stale = session.lstat(kept->name); stale && stale.value().is_regular()) session.remove(kept->name);
}

std::string parent_of(const std::string& remote_path) {
  const auto slash = remote_path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : remote_path.substr(0, slash);
}

// The parent folder is made unless the cache knows it. A folder the cache
// knew but the server has lost since (removed behind this tab's back) fails
// the temporary's create as missing: the cache forgets it, the folder is made
// again and the upload tried once more. Nothing was read from `source` then.
// With a `keep_key`, a temporary a cut upload of the same paths kept is
// removed first, and this one's is kept if it is cut in turn.
Status put_into_parent(const SshTab& tab, const std::string& remote_path, const ByteSource& source,
                       OpProgressTicker& ticker, const std::string& keep_key = {},
                       const std::function<Status(SftpSession&)>& check = [](SftpSession&) { return Status(); }) {
  const std::string parent = parent_of(remote_path);
  const bool cached = !parent.empty() && tab.dirs().is_known_dir(tab.id(), parent);
  if (auto made = ensure_remote_parent_dir(tab, remote_path); !made) return made;
  auto session = SftpSession::open(tab.connection());
  if (!session) return session.failure();
  if (auto checked = check(*session.value()); !checked) return checked;
  const bool keeps = !keep_key.empty();
  if (keeps) remove_kept(*session.value(), KeptParts::process().take(keep_key));
  const auto put_once = [&] {
    Put put = put_new(*session.value(), tab, remote_path, source, ticker, {}, keeps);
    if (!put.kept.empty()) KeptParts::process().keep(keep_key, {put.kept});
    return put.status;
  };
  Status put = put_once();
  if (put || !cached || put.kind() != ErrorKind::not_found || ticker.doneBytes != 0) return put;
  tab.dirs().forget_with_parents(tab.id(), parent);
  if (auto made = ensure_remote_parent_dir(tab, remote_path); !made) return made;
  return put_once();
}

std::string upload_key(const SshTab& tab, const std::filesystem::path& local_path, const std::string& remote_path) {
  return KeptParts::key("upload", tab.id(), remote_path, local_path.string());
}

SftpAttrs cut_to(std::uint64_t size) {
  SftpAttrs attrs;
  attrs.size = size;
  return attrs;
}

// Goes on with the temporary a cut upload kept, from `offset`: reopened for
// writing (never created), used only while its name holds a regular file
// with the attributes of the open one and at least `offset` bytes, and cut
// to `offset` first. `reusable` says whether it was.
Status continue_kept(SftpSession& session, const SshTab& tab, int local, const std::string& remote_path,
                     std::uint64_t offset, const KeptPart& kept, const std::string& key, OpProgressTicker& ticker,
                     bool& reusable) {
  reusable = false;
  auto handle = session.open_file(kept.name, kSftpWrite);
  if (!handle) return {};
  auto opened = session.fstat(handle.value());
  const bool usable = opened && opened.value().size && *opened.value().size >= offset &&
                      still_names_written_file(session, kept.name, opened.value()) &&
                      session.fsetstat(handle.value(), cut_to(offset)) &&
                      ::lseek(local, static_cast<off_t>(offset), SEEK_SET) >= 0;
  if (!usable) {
    session.close(handle.value());
    return {};
  }
  reusable = true;
  ticker.set_done(offset);
  Placed placed =
      write_and_place(session, tab, remote_path, kept.name, handle.value(), offset, local_source(local), ticker, {});
  if (placed.left == Left::unfinished || placed.left == Left::finished)
    if (!session.remove(kept.name) && placed.left == Left::unfinished) KeptParts::process().keep(key, kept);
  return placed.status;
}

// A resume goes on with the temporary the cut upload of the same paths kept.
// Without one (no cut upload of this process wrote it) nothing of ours is on
// the server: the offset is checked against the target and the file sent whole.
Status upload_resumed(const SshTab& tab, int local, const std::filesystem::path& local_path,
                      const std::string& remote_path, std::uint64_t offset, OpProgressTicker& ticker) {
  if (ticker.totalBytes < offset)
    return Error{"断点续传起点 " + std::to_string(offset) + " 超过本地文件大小 " + std::to_string(ticker.totalBytes)};
  const std::string key = upload_key(tab, local_path, remote_path);
  if (auto kept = KeptParts::process().take(key)) {
    auto session = SftpSession::open(tab.connection());
    if (!session) {
      KeptParts::process().keep(key, *kept);
      return session.failure();
    }
    bool reusable = false;
    Status resumed = continue_kept(*session.value(), tab, local, remote_path, offset, *kept, key, ticker, reusable);
    if (reusable) return resumed;
    // Gone, changed or too short: the file goes again whole, under a new name.
    if (::lseek(local, 0, SEEK_SET) < 0) return Error{"Failed to seek local file: " + std::string(std::strerror(errno))};
    ticker.set_done(0);
    return put_into_parent(tab, remote_path, local_source(local), ticker, key);
  }
  return put_into_parent(tab, remote_path, local_source(local), ticker, key, [&](SftpSession& session) -> Status {
    auto remote = session.stat(remote_path);
    const std::uint64_t remote_size = remote && remote.value().size ? *remote.value().size : 0;
    if (offset > remote_size)
      return Error{"断点续传起点 " + std::to_string(offset) + " 超过远程文件大小 " + std::to_string(remote_size)};
    return {};
  });
}

}  // namespace

// The access time is left out: reading the file changes it.
bool is_written_file(const SftpAttrs& named, const SftpAttrs& written) {
  return named.is_regular() && named.size == written.size && named.permissions == written.permissions &&
         named.uid == written.uid && named.gid == written.gid && named.mtime == written.mtime;
}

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
  return put_new(session, tab, remote_path, source, ticker, style, false).status;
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
    return scp_upload_file(tab, local.value().get(), size, remote_path, upload_key(tab, local_path, remote_path));
  }
  if (!local) return local.failure().with_context(unreadable);
  if (offset == 0)
    return put_into_parent(tab, remote_path, local_source(local.value().get()), ticker,
                           upload_key(tab, local_path, remote_path));
  return upload_resumed(tab, local.value().get(), local_path, remote_path, offset, ticker);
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
  // Downloads go through a partial file under its own name, and a cut one
  // keeps it for the resume of the same paths: the target holds only a
  // complete file. A resume goes on with that partial file; without one
  // (none of this process's downloads was cut there) the target's bytes are
  // whatever file was there before, so the offset is checked and the file
  // fetched whole. A whole download removes a kept partial file.
  const std::string key = KeptParts::key("download", tab.id(), remote_path, local_path.string());
  std::optional<PartialFile> partial;
  if (auto kept = KeptParts::process().take(key))
    if (auto reopened = PartialFile::reopen(local_path, *kept); reopened && offset > 0)
      partial.emplace(std::move(reopened).value());
  // Kept when the server or the connection failed it, not this side (a full disk).
  const auto failed = [&](Status status) -> Status {
    if (partial && partial->written() > 0 && status.kind() != ErrorKind::own_side)
      KeptParts::process().keep(key, partial->keep());
    return status;
  };
  if (offset > 0) {
    std::error_code unsized;
    const std::uint64_t have = partial ? partial->written() : std::filesystem::file_size(local_path, unsized);
    if (unsized || have < offset)
      return failed(Error{"断点续传起点 " + std::to_string(offset) + " 超过本地已有大小 " +
                          std::to_string(unsized ? 0 : have) + "，请重新完整下载"});
  }
  const std::uint64_t from = partial ? offset : 0;
  auto session = SftpSession::open(tab.connection());
  if (!session) return failed(session.failure());
  SftpSession& sftp = *session.value();
  OpProgressTicker ticker{label, progress, 0, 0, 0, 1};
  if (progress) {
    auto listed = sftp.stat(remote_path);
    ticker.totalBytes = listed && listed.value().size ? *listed.value().size : 0;
    ticker.report();
  }
  if (from > 0) ticker.set_done(from);
  auto handle = sftp.open_file(remote_path, kSftpRead);
  if (!handle) return failed(handle.failure().with_context("Failed to open remote file"));
  auto attrs = sftp.fstat(handle.value());
  const bool sized = attrs && attrs.value().size;
  const std::uint64_t remote_size = sized ? *attrs.value().size : 0;

  Status ready = partial ? partial->cut_to(from) : Status();
  if (!partial) {
    auto opened = PartialFile::beside(local_path);
    if (opened) partial.emplace(std::move(opened).value());
    else ready = opened.failure();
  }
  if (!ready) {
    sftp.close(handle.value());
    return failed(ready.failure().with_context("Failed to open local file"));
  }
  auto read = sftp.read_all(handle.value(), from, [&](std::string_view bytes) -> Status {
    if (auto wrote = partial->write(bytes); !wrote) {
      return wrote.failure().with_context("Failed to write local file", ErrorKind::own_side);
    }
    tab.limiter().throttle(bytes.size());
    ticker.set_done(ticker.doneBytes + bytes.size());
    return {};
  });
  sftp.close(handle.value());
  if (!read) {
    return failed(read.kind() == ErrorKind::own_side ? read.failure()
                                                     : read.failure().with_context("Failed to read remote file"));
  }
  // Only a file of the length the server announced counts as complete.
  if (sized && from + read.value() != remote_size)
    return failed(Error{"Failed to read remote file: got " + std::to_string(from + read.value()) + " of " +
                        std::to_string(remote_size) + " bytes"});
  if (auto committed = partial->commit(); !committed) {
    return committed.failure().with_context("Failed to close local file");
  }
  return {};
}

}  // namespace corvix::transfer
