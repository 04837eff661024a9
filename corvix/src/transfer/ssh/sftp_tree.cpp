#include "transfer/ssh/sftp_tree.h"

#include <deque>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "base/unicode_text.h"
#include "transfer/common/background_commits.h"
#include "transfer/common/local_files.h"
#include "transfer/common/local_folder.h"
#include "transfer/common/peer_names.h"
#include "transfer/ssh/remote_command.h"
#include "transfer/ssh/sftp_files.h"
#include "transfer/ssh/sftp_session.h"
#include "transfer/ssh/sftp_window.h"
#include "transfer/ssh/tar_tree.h"
#include "transfer/ssh/upload_names.h"

namespace corvix::transfer {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxTreeEntries = 1'000'000;

std::string join_rel(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

// A tree of at least this many files spreads them over this many sessions:
// the server flushes each file to disk before it answers, and its sessions
// flush side by side.
constexpr std::size_t kWindowFilesForMoreSessions = 64;
constexpr std::size_t kWindowSessions = 8;

// Sessions beside the tree's own, for a window over many files.
std::vector<std::unique_ptr<SftpSession>> more_sessions(const SshTab& tab, std::size_t files) {
  std::vector<std::unique_ptr<SftpSession>> more;
  if (files < kWindowFilesForMoreSessions) return more;
  while (more.size() + 1 < kWindowSessions) {
    auto opened = SftpSession::open(tab.connection());
    if (!opened) break;  // the window makes do with those it has
    more.push_back(std::move(opened).value());
  }
  return more;
}

std::vector<SftpSession*> window_of(SftpSession& first, const std::vector<std::unique_ptr<SftpSession>>& more) {
  std::vector<SftpSession*> sessions{&first};
  for (const auto& session : more) sessions.push_back(session.get());
  return sessions;
}

// A whole local file of at most `limit` bytes; none when it cannot be read or is longer.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
  auto local = open_local_for_reading(path, platform::Links::refuse);
  if (!local) return std::nullopt;
  std::string data(limit + 1, '\0');
  std::size_t filled = 0;
  while (filled < data.size()) {
    auto n = read_local(local.value().get(), data.data() + filled, data.size() - filled);
    if (!n) return std::nullopt;
    if (n.value() == 0) break;
    filled += n.value();
  }
  if (filled > limit) return std::nullopt;
  data.resize(filled);
  return data;
}

std::uint64_t total_bytes(const std::vector<TreeFileEntry>& files) {
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  return total;
}

// The progress of a tree's files, reported once before the first of them.
OpProgressTicker started_ticker(std::string name, const OpProgress* progress, const std::vector<TreeFileEntry>& files) {
  OpProgressTicker ticker{std::move(name), progress, total_bytes(files), 0, 0, files.size()};
  ticker.report();
  return ticker;
}

// What a tree moved once the window is through all its files.
TreeCounts moved_counts(const TreeListing& listing, std::uint32_t skipped) {
  return {static_cast<std::uint32_t>(listing.files.size()), static_cast<std::uint32_t>(listing.dirs.size()), skipped};
}

// The remote tree below `remote_dir`, breadth first, with each file's remote
// path as its source. A folder that cannot be listed, a name that could leave
// the chosen folder, and anything but folders and files are skipped; more
// entries or bytes of names than the limits end the walk.
Result<TreeListing> walk_remote_tree(SftpSession& sftp, const std::string& remote_dir) {
  TreeListing listing;
  std::vector<std::string>& dirs = listing.dirs;
  std::vector<TreeFileEntry>& files = listing.files;
  std::deque<std::pair<std::string, std::string>> queue{{remote_dir, ""}};
  std::size_t path_bytes = 0;
  while (!queue.empty()) {
    const auto [folder, rel] = queue.front();
    queue.pop_front();
    auto listed = sftp.list(folder);
    if (!listed) {
      ++listing.skipped;
      continue;
    }
    for (const SftpEntry& entry : listed.value()) {
      if (entry.name == "." || entry.name == "..") continue;
      if (dirs.size() + files.size() >= kMaxTreeEntries) return Error{"Remote tree holds too many entries"};
      if (!is_safe_peer_name(entry.name) || !(entry.attrs.is_dir() || entry.attrs.is_regular())) {
        ++listing.skipped;
        continue;
      }
      const std::string child_rel = join_rel(rel, entry.name);
      const std::string child = join_remote_path(folder, entry.name);
      path_bytes += child_rel.size() + child.size();
      if (path_bytes > kMaxTreePathBytes) return Error{kTreePathsTooLong};
      if (entry.attrs.is_dir()) {
        dirs.push_back(child_rel);
        queue.emplace_back(child, child_rel);
      } else {
        files.push_back({child_rel, child, entry.attrs.size.value_or(0)});
      }
    }
  }
  return listing;
}

// The local root of a download, made, and each folder below it; one that
// cannot be made is counted in `skipped`.
Result<LocalFolder> make_local_folders(const fs::path& local_dir, const std::vector<std::string>& dirs,
                                       std::uint32_t& skipped) {
  auto root = LocalFolder::open(local_dir, true);
  if (!root) return root.failure().with_context("Failed to create local directory " + local_dir.string());
  for (const auto& d : dirs)
    if (!root.value().below(d, true)) ++skipped;
  return root;
}

// An upload's remote root: `remote_dir` without the "/" it ends in.
std::string remote_root_of(const std::string& remote_dir) {
  std::string r = remote_dir;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

// A session on the server once the upload's root folder is made with its
// parents. A folder the cache knew but the server has lost since (removed
// behind this tab's back) is forgotten, with its parents, and made again.
Result<std::unique_ptr<SftpSession>> open_at_remote_root(const SshTab& tab, const std::string& remote_dir,
                                                         const std::string& root) {
  const bool cached = tab.dirs().is_known_dir(tab.id(), root);
  if (auto made = remote_mkdir_p(tab, remote_dir); !made) return made.failure();
  auto opened = SftpSession::open(tab.connection());
  if (!opened) return opened;
  if (cached)
    if (auto there = opened.value()->stat(root); !there && there.kind() == ErrorKind::not_found) {
      tab.dirs().forget_with_parents(tab.id(), root);
      if (auto made = remote_mkdir_p(tab, remote_dir); !made) return made.failure();
    }
  return opened;
}

// Each folder of an upload below its root, parents first, remembered in the
// tab's cache; one that cannot be made and is no folder ends the upload.
Status make_remote_folders(const SshTab& tab, SftpSession& sftp, const std::string& root,
                           const std::vector<std::string>& dirs) {
  for (const std::string& d : dirs) {
    const std::string path = join_remote_path(root, d);
    if (auto made = sftp.mkdir(path); !made) {
      auto attrs = sftp.stat(path);
      if (!attrs || !attrs.value().is_dir()) {
        return made.failure().with_context("Failed to create remote directory " + path);
      }
    }
    tab.dirs().remember_dir(tab.id(), path);
  }
  return {};
}

// A tree's files through the window, on the tree's session and `more`:
// `tree` starts, answers and retires each file and says whether it needs the
// sessions quiet, as SftpWindow::Moves describes.
template <class Tree>
Status run_window(SftpSession& sftp, const std::vector<std::unique_ptr<SftpSession>>& more,
                  const std::vector<TreeFileEntry>& files, Tree& tree) {
  SftpWindow::Moves moves;
  moves.count = files.size();
  moves.weight = [&files](std::size_t i) { return files[i].size; };  // its listed size
  moves.start = [&tree](std::size_t i, const SftpWindow::Post& post) { return tree.start(i, post); };
  moves.answer = [&tree](std::size_t i, std::uint32_t id, const SftpSession::Packet& reply, std::size_t due,
                         const SftpWindow::Post& post) { return tree.answer(i, id, reply, due, post); };
  moves.needs_quiet = [&tree](std::size_t i) { return tree.needs_quiet(i); };
  moves.retire = [&tree](std::size_t i) { return tree.retire(i); };
  return SftpWindow(window_of(sftp, more)).run(moves);
}

// What a tree's files through the window work with, in either direction.
class TreeMoves {
 protected:
  TreeMoves(const SshTab& tab, SftpSession& sftp, const std::vector<TreeFileEntry>& files, OpProgressTicker& ticker,
            std::uint32_t& skipped)
      : tab_(tab), sftp_(sftp), files_(files), ticker_(ticker), skipped_(skipped) {}

  const SshTab& tab_;
  SftpSession& sftp_;
  const std::vector<TreeFileEntry>& files_;
  OpProgressTicker& ticker_;
  std::uint32_t& skipped_;  // files left out or failed
};

// A download's files for the window. Files that fit one read go through it:
// open, then the read, a read past the listed size that must find the end,
// and the close at once. A file whose length differs from the listing is
// fetched alone.
class WindowDownload : TreeMoves {
 public:
  WindowDownload(const SshTab& tab, SftpSession& sftp, const LocalFolder& root,
                 const std::vector<TreeFileEntry>& files, OpProgressTicker& ticker, std::uint32_t& skipped)
      : TreeMoves(tab, sftp, files, ticker, skipped), root_(root), gets_(files.size()), piece_(sftp.read_length()) {}

  Result<bool> start(std::size_t i, const SftpWindow::Post& post) {
    if (files_[i].size > piece_) return false;
    auto sent = post([&](SftpSession& s) { return s.post_open(files_[i].source_path, kSftpRead); });
    if (!sent) return sent.failure();
    gets_[i].stage = Got::opening;
    return true;
  }

  Status answer(std::size_t i, std::uint32_t id, const SftpSession::Packet& reply, std::size_t due,
                const SftpWindow::Post& post) {
    Get& get = gets_[i];
    if (get.stage == Got::opening) return read_opened(i, reply, post);
    if (id == get.read || (get.probe != 0 && id == get.probe)) {
      auto data = SftpSession::data_reply(reply);
      if (!data) get.failed = true;
      else if (id == get.read && data.value()) get.data = std::move(*data.value());
      else if (id == get.probe && data.value() && !data.value()->empty()) get.longer = true;
    }
    if (due == 0) {
      if (get.failed) get.stage = Got::unread;
      else get.stage = get.longer || get.data.size() != files_[i].size ? Got::aside : Got::fetched;
    }
    return {};
  }

  bool needs_quiet(std::size_t i) const { return gets_[i].stage == Got::aside; }

  Status retire(std::size_t i) {
    const TreeFileEntry& file = files_[i];
    Get& get = gets_[i];
    ticker_.current = file.rel_path;
    if (get.stage == Got::aside) {
      fetch_alone(file);
      return {};
    }
    if (get.stage != Got::fetched) {
      ++skipped_;
      return {};
    }
    store(file, get.data);
    get.data = {};
    return {};
  }

  // Waits for the stored files to take their names; answers how many could not.
  std::uint32_t finish() { return commits_.finish(); }

 private:
  enum class Got { aside, opening, reading, fetched, unopened, unread };
  struct Get {
    Got stage = Got::aside;
    std::uint32_t read = 0, probe = 0;
    std::string data;
    bool failed = false, longer = false;
  };

  // The open's reply: the read, the probe past the listed size and the close go out.
  Status read_opened(std::size_t i, const SftpSession::Packet& reply, const SftpWindow::Post& post) {
    Get& get = gets_[i];
    auto handle = SftpSession::handle_reply(reply);
    if (!handle) {
      get.stage = Got::unopened;
      return {};
    }
    const std::uint64_t size = files_[i].size;
    auto read =
        post([&](SftpSession& s) { return s.post_read(handle.value(), 0, static_cast<std::uint32_t>(piece_)); });
    if (!read) return read.failure();
    get.read = read.value();
    if (size > 0) {
      auto probe = post([&](SftpSession& s) { return s.post_read(handle.value(), size, 1); });
      if (!probe) return probe.failure();
      get.probe = probe.value();
    }
    if (auto closing = post([&](SftpSession& s) { return s.post_close(handle.value()); }); !closing)
      return closing.failure();
    get.stage = Got::reading;
    return {};
  }

  // A file the window fetched whole, written and left to the commits.
  void store(const TreeFileEntry& file, const std::string& data) {
    auto partial = PartialFile::below(root_, file.rel_path);
    if (partial && partial.value().write(data)) {
      tab_.limiter().throttle(data.size());
      commits_.commit(std::move(partial).value());
    } else {
      ++skipped_;
    }
    count_done(data.size());
  }

  // One file by the ordinary calls, for what the window leaves aside. A file
  // the server would not give is skipped without a report; one this side
  // could not store still counts as done.
  void fetch_alone(const TreeFileEntry& file) {
    auto handle = sftp_.open_file(file.source_path, kSftpRead);
    if (!handle) {
      ++skipped_;
      return;
    }
    std::uint64_t length = file.size;
    bool stored = false;
    if (auto partial = PartialFile::below(root_, file.rel_path)) {
      bool local_failed = false;
      auto read = sftp_.read_all(handle.value(), 0, [&](std::string_view bytes) -> Status {
        if (auto wrote = partial.value().write(bytes); !wrote) {
          local_failed = true;
          return wrote;
        }
        tab_.limiter().throttle(bytes.size());
        return {};
      });
      sftp_.close(handle.value());
      if (!read && !local_failed) {
        ++skipped_;
        return;
      }
      if (read) length = read.value();
      stored = read && partial.value().commit();
    } else {
      sftp_.close(handle.value());
    }
    if (!stored) ++skipped_;
    count_done(length);
  }

  void count_done(std::uint64_t bytes) {
    ticker_.doneBytes += bytes;
    ticker_.report();
    ++ticker_.doneFiles;
    ticker_.report();
  }

  const LocalFolder& root_;
  std::vector<Get> gets_;
  // Each stored file is flushed to disk before it takes its name: small
  // files are flushed side by side, so that one disk flush serves several.
  BackgroundCommits commits_;
  const std::size_t piece_;
};

// An upload's files for the window. Files that fit one write go through it:
// the temporary file is opened, then written, flushed, read back by handle,
// closed and looked at by name at once, and moved over the target once all
// of it succeeded and the name still holds the written file. A temporary
// something else took the place of is left alone; any other ending removes
// it. Either way the file is then sent alone, where every step names itself.
class WindowUpload : TreeMoves {
 public:
  WindowUpload(const SshTab& tab, SftpSession& sftp, const std::string& root, const std::vector<TreeFileEntry>& files,
               OpProgressTicker& ticker, std::uint32_t& skipped)
      : TreeMoves(tab, sftp, files, ticker, skipped),
        root_(root),
        puts_(files.size()),
        piece_(sftp.write_length()),
        flushes_(sftp.offers("fsync@openssh.com")) {}

  Result<bool> start(std::size_t i, const SftpWindow::Post& post) {
    if (files_[i].size > piece_) return false;
    auto data = read_small_file(files_[i].source_path, piece_);
    if (!data) return false;
    Sent& put = puts_[i];
    put.data = std::move(*data);
    put.temporary = unique_upload_name(target(i));
    auto sent = post([&](SftpSession& s) {
      return s.post_open(put.temporary, kSftpWrite | kSftpCreate | kSftpTruncate | kSftpExclusive);
    });
    if (!sent) return sent.failure().with_context("Failed to create remote file");
    put.stage = Put::opening;
    return true;
  }

  Status answer(std::size_t i, std::uint32_t id, const SftpSession::Packet& reply, std::size_t due,
                const SftpWindow::Post& post) {
    Sent& put = puts_[i];
    switch (put.stage) {
      case Put::opening:
        return write_opened(put, reply, post);
      case Put::writing:
        return check_written(i, id, reply, due, post);
      case Put::renaming:
        if (SftpSession::status_reply(reply)) {
          put.stage = Put::placed;
          return {};
        }
        return clear(put, post);
      case Put::clearing:
        put.stage = Put::aside;
        return {};
      default:
        return {};
    }
  }

  bool needs_quiet(std::size_t i) const { return puts_[i].stage == Put::aside; }

  Status retire(std::size_t i) {
    Sent& put = puts_[i];
    ticker_.current = decode_utf8_lossy(files_[i].rel_path);
    if (put.stage != Put::placed) return put_alone(i);
    if (!put.data.empty()) {
      tab_.limiter().throttle(put.data.size());
      ticker_.set_done(ticker_.doneBytes + put.data.size());
    }
    ++ticker_.doneFiles;
    ticker_.report();
    put.data = {};
    return {};
  }

 private:
  enum class Put { aside, opening, writing, renaming, clearing, placed };
  struct Sent {
    Put stage = Put::aside;
    std::string data, temporary;
    bool failed = false;
    std::uint32_t written_id = 0, named_id = 0;
    std::optional<SftpAttrs> written, named;
  };

  std::string target(std::size_t i) const { return join_remote_path(root_, files_[i].rel_path); }

  // The temporary's open: the write, the flush, the look by handle, the
  // close and the look by name go out.
  Status write_opened(Sent& put, const SftpSession::Packet& reply, const SftpWindow::Post& post) {
    auto handle = SftpSession::handle_reply(reply);
    if (!handle) {
      put.stage = Put::aside;
      return {};
    }
    put.stage = Put::writing;
    if (!put.data.empty())
      if (auto w = post([&](SftpSession& s) { return s.post_write(handle.value(), 0, put.data); }); !w)
        return w.failure().with_context("Failed to write remote file");
    if (flushes_)
      if (auto f = post([&](SftpSession& s) { return s.post_fsync(handle.value()); }); !f)
        return f.failure().with_context("Failed to flush remote file");
    auto written = post([&](SftpSession& s) { return s.post_fstat(handle.value()); });
    if (!written) return written.failure().with_context("Failed to check remote file");
    put.written_id = written.value();
    if (auto c = post([&](SftpSession& s) { return s.post_close(handle.value()); }); !c)
      return c.failure().with_context("Failed to close remote file");
    auto named = post([&](SftpSession& s) { return s.post_lstat(put.temporary); });
    if (!named) return named.failure().with_context("Failed to check remote file");
    put.named_id = named.value();
    return {};
  }

  // One reply of those write_opened() sent; once all are in, the temporary
  // that holds the written file goes over the target.
  Status check_written(std::size_t i, std::uint32_t id, const SftpSession::Packet& reply, std::size_t due,
                       const SftpWindow::Post& post) {
    Sent& put = puts_[i];
    if (id == put.written_id || id == put.named_id) {
      auto attrs = SftpSession::attrs_reply(reply);
      if (attrs) (id == put.written_id ? put.written : put.named) = attrs.value();
      else put.failed = true;
    } else if (!SftpSession::status_reply(reply)) {
      put.failed = true;
    }
    if (due > 0) return {};
    if (put.failed) return clear(put, post);
    if (!put.written || !put.named || !is_written_file(*put.named, *put.written)) {
      put.stage = Put::aside;
      return {};
    }
    put.stage = Put::renaming;
    if (auto r = post([&](SftpSession& s) { return s.post_replace(put.temporary, target(i)); }); !r)
      return r.failure().with_context("Failed to replace remote file");
    return {};
  }

  // The temporary removed, for a file that is then sent alone.
  Status clear(Sent& put, const SftpWindow::Post& post) {
    put.stage = Put::clearing;
    auto removing = post([&](SftpSession& s) { return s.post_remove(put.temporary); });
    return removing ? Status{} : Status(removing.failure());
  }

  // One file by the ordinary calls, for what the window leaves aside. A
  // local file that cannot be read is skipped without a report; a remote
  // write that fails ends the upload.
  Status put_alone(std::size_t i) {
    auto local = open_local_for_reading(files_[i].source_path, platform::Links::refuse);
    if (!local) {
      ++skipped_;
      return {};
    }
    const Status sent = sftp_put_replacing(sftp_, tab_, target(i), local_source(local.value().get()), ticker_);
    if (!sent && sent.kind() != ErrorKind::own_side) return sent;
    if (!sent) {
      ++skipped_;
      return {};
    }
    ++ticker_.doneFiles;
    ticker_.report();
    return {};
  }

  const std::string& root_;
  std::vector<Sent> puts_;
  const std::size_t piece_;
  const bool flushes_;
};

}  // namespace

std::string remote_last_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join_remote_path(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

Result<TreeCounts> transfer_download_tree(const SshTab& tab, const std::string& remote_dir,
                                          const fs::path& local_dir, const OpProgress* progress) {
  if (tab.uses_scp()) return download_tree_tar(tab, remote_dir, local_dir, progress);
  auto opened = SftpSession::open(tab.connection());
  if (!opened) return opened.failure();
  SftpSession& sftp = *opened.value();
  const auto walked = walk_remote_tree(sftp, remote_dir);
  if (!walked) return walked.failure();
  const TreeListing& listing = walked.value();
  std::uint32_t skipped = listing.skipped;
  OpProgressTicker ticker = started_ticker(remote_last_name(remote_dir), progress, listing.files);
  const auto root = make_local_folders(local_dir, listing.dirs, skipped);
  if (!root) return root.failure();
  WindowDownload download(tab, sftp, root.value(), listing.files, ticker, skipped);
  const auto more = more_sessions(tab, listing.files.size());
  const Status moved = run_window(sftp, more, listing.files, download);
  skipped += download.finish();
  if (!moved) return moved.failure();
  return moved_counts(listing, skipped);
}

Result<TreeCounts> transfer_upload_tree(const SshTab& tab, const fs::path& local_dir, const std::string& remote_dir,
                                        const OpProgress* progress) {
  const TreeListing listing = walk_local_tree(local_dir);
  if (tab.uses_scp()) return upload_tree_tar(tab, local_dir, listing, remote_dir, progress);
  const std::string root = remote_root_of(remote_dir);
  auto opened = open_at_remote_root(tab, remote_dir, root);
  if (!opened) return opened.failure();
  SftpSession& sftp = *opened.value();
  if (auto made = make_remote_folders(tab, sftp, root, listing.dirs); !made) return made.failure();
  std::uint32_t skipped = listing.skipped;
  OpProgressTicker ticker = started_ticker(decode_utf8_lossy(local_dir.string()), progress, listing.files);
  WindowUpload upload(tab, sftp, root, listing.files, ticker, skipped);
  const auto more = more_sessions(tab, listing.files.size());
  if (auto moved = run_window(sftp, more, listing.files, upload); !moved) return moved.failure();
  return moved_counts(listing, skipped);
}

}  // namespace corvix::transfer
