#include "transfer/ssh/sftp_tree.h"

#include <deque>
#include <memory>
#include <optional>
#include <system_error>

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

// The moves of a tree's files, each weighing its listed size.
SftpWindow::Moves window_moves(const std::vector<TreeFileEntry>& files) {
  SftpWindow::Moves moves;
  moves.count = files.size();
  moves.weight = [&files](std::size_t i) { return files[i].size; };
  return moves;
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
  TreeCounts counts;
  std::vector<std::string> dirs;
  std::vector<TreeFileEntry> files;
  std::deque<std::pair<std::string, std::string>> queue{{remote_dir, ""}};
  std::size_t path_bytes = 0;
  while (!queue.empty()) {
    const auto [folder, rel] = queue.front();
    queue.pop_front();
    auto listed = sftp.list(folder);
    if (!listed) {
      ++counts.skipped;
      continue;
    }
    for (const SftpEntry& entry : listed.value()) {
      if (entry.name == "." || entry.name == "..") continue;
      if (dirs.size() + files.size() >= kMaxTreeEntries) return Error{"Remote tree holds too many entries"};
      // A name that could leave the chosen folder, and anything but folders and files, stays behind.
      if (!is_safe_peer_name(entry.name) || !(entry.attrs.is_dir() || entry.attrs.is_regular())) {
        ++counts.skipped;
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
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  OpProgressTicker ticker{remote_last_name(remote_dir), progress, total, 0, 0, files.size()};
  ticker.report();
  auto root = LocalFolder::open(local_dir, true);
  if (!root) return root.failure().with_context("Failed to create local directory " + local_dir.string());
  for (const auto& d : dirs)
    if (!root.value().below(d, true)) ++counts.skipped;
  // One file by the ordinary calls, for what the window leaves aside.
  const auto fetch_alone = [&](const TreeFileEntry& file) {
    // A file the server would not give is skipped without a report; one this
    // side could not store still counts as done.
    auto handle = sftp.open_file(file.source_path, kSftpRead);
    if (!handle) {
      ++counts.skipped;
      return;
    }
    std::uint64_t length = file.size;
    bool stored = false;
    if (auto partial = PartialFile::below(root.value(), file.rel_path)) {
      bool local_failed = false;
      auto read = sftp.read_all(handle.value(), 0, [&](std::string_view bytes) -> Status {
        if (auto wrote = partial.value().write(bytes); !wrote) {
          local_failed = true;
          return wrote;
        }
        tab.limiter().throttle(bytes.size());
        return {};
      });
      sftp.close(handle.value());
      if (!read && !local_failed) {
        ++counts.skipped;
        return;
      }
      if (read) length = read.value();
      stored = read && partial.value().commit();
    } else {
      sftp.close(handle.value());
    }
    if (!stored) ++counts.skipped;
    ticker.doneBytes += length;
    ticker.report();
    ++ticker.doneFiles;
    ticker.report();
  };

  // Files that fit one read go through the window: open, then the read, a
  // read past the listed size that must find the end, and the close at once.
  // A file whose length differs from the listing is fetched alone.
  enum class Got { aside, opening, reading, fetched, unopened, unread };
  struct Get {
    Got stage = Got::aside;
    std::uint32_t read = 0, probe = 0;
    std::string data;
    bool failed = false, longer = false;
  };
  std::vector<Get> gets(files.size());
  // Each stored file is flushed to disk before it takes its name: small
  // files are flushed side by side, so that one disk flush serves several.
  BackgroundCommits commits;
  const std::size_t piece = sftp.read_length();
  const auto more = more_sessions(tab, files.size());
  SftpWindow::Moves moves = window_moves(files);
  moves.start = [&](std::size_t i, const SftpWindow::Post& post) -> Result<bool> {
    if (files[i].size > piece) return false;
    auto sent = post([&](SftpSession& s) { return s.post_open(files[i].source_path, kSftpRead); });
    if (!sent) return sent.failure();
    gets[i].stage = Got::opening;
    return true;
  };
  moves.answer = [&](std::size_t i, std::uint32_t id, const SftpSession::Packet& reply, std::size_t due,
                     const SftpWindow::Post& post) -> Status {
    Get& get = gets[i];
    if (get.stage == Got::opening) {
      auto handle = SftpSession::handle_reply(reply);
      if (!handle) {
        get.stage = Got::unopened;
        return {};
      }
      const std::uint64_t size = files[i].size;
      auto read = post([&](SftpSession& s) { return s.post_read(handle.value(), 0, static_cast<std::uint32_t>(piece)); });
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
    if (id == get.read || (get.probe != 0 && id == get.probe)) {
      auto data = SftpSession::data_reply(reply);
      if (!data) get.failed = true;
      else if (id == get.read && data.value()) get.data = std::move(*data.value());
      else if (id == get.probe && data.value() && !data.value()->empty()) get.longer = true;
    }
    if (due == 0) {
      if (get.failed) get.stage = Got::unread;
      else get.stage = get.longer || get.data.size() != files[i].size ? Got::aside : Got::fetched;
    }
    return {};
  };
  moves.needs_quiet = [&](std::size_t i) { return gets[i].stage == Got::aside; };
  moves.retire = [&](std::size_t i) -> Status {
    const TreeFileEntry& file = files[i];
    Get& get = gets[i];
    ticker.current = file.rel_path;
    if (get.stage == Got::aside) {
      fetch_alone(file);
      return {};
    }
    if (get.stage != Got::fetched) {
      ++counts.skipped;
      return {};
    }
    auto partial = PartialFile::below(root.value(), file.rel_path);
    if (partial && partial.value().write(get.data)) {
      tab.limiter().throttle(get.data.size());
      commits.commit(std::move(partial).value());
    } else {
      ++counts.skipped;
    }
    ticker.doneBytes += get.data.size();
    ticker.report();
    ++ticker.doneFiles;
    ticker.report();
    get.data = {};
    return {};
  };
  const Status moved = SftpWindow(window_of(sftp, more)).run(moves);
  counts.skipped += commits.finish();
  if (!moved) return moved.failure();
  counts.files = static_cast<std::uint32_t>(files.size());
  counts.dirs = static_cast<std::uint32_t>(dirs.size());
  return counts;
}

Result<TreeCounts> transfer_upload_tree(const SshTab& tab, const fs::path& local_dir, const std::string& remote_dir,
                                        const OpProgress* progress) {
  const TreeListing listing = walk_local_tree(local_dir);
  if (tab.uses_scp()) return upload_tree_tar(tab, local_dir, listing, remote_dir, progress);
  // Named references, not a structured binding: the window's lambdas capture them.
  const std::vector<TreeFileEntry>& files = listing.files;
  const std::vector<std::string>& dirs = listing.dirs;
  TreeCounts counts{0, 0, listing.skipped};
  const std::string root = [&] {
    std::string r = remote_dir;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
  }();
  const bool cached = tab.dirs().is_known_dir(tab.id(), root);
  if (auto made = remote_mkdir_p(tab, remote_dir); !made) return made.failure();
  auto opened = SftpSession::open(tab.connection());
  if (!opened) return opened.failure();
  SftpSession& sftp = *opened.value();
  // A folder the cache knew but the server has lost since (removed behind
  // this tab's back) is forgotten, with its parents, and made again.
  if (cached)
    if (auto there = sftp.stat(root); !there && there.kind() == ErrorKind::not_found) {
      tab.dirs().forget_with_parents(tab.id(), root);
      if (auto made = remote_mkdir_p(tab, remote_dir); !made) return made.failure();
    }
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
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  OpProgressTicker ticker{decode_utf8_lossy(local_dir.string()), progress, total, 0, 0, files.size()};
  ticker.report();
  // One file by the ordinary calls, for what the window leaves aside. A
  // local file that cannot be read is skipped without a report; a remote
  // write that fails ends the upload.
  const auto put_alone = [&](const TreeFileEntry& file) -> Status {
    auto local = open_local_for_reading(file.source_path, platform::Links::refuse);
    if (!local) {
      ++counts.skipped;
      return {};
    }
    const Status sent =
        sftp_put_replacing(sftp, tab, join_remote_path(root, file.rel_path), local_source(local.value().get()), ticker);
    if (!sent && sent.kind() != ErrorKind::own_side) return sent;
    if (!sent) {
      ++counts.skipped;
      return {};
    }
    ++ticker.doneFiles;
    ticker.report();
    return {};
  };

  // Files that fit one write go through the window: the temporary file is
  // opened, then written, flushed, read back by handle, closed and looked at
  // by name at once, and moved over the target once all of it succeeded and
  // the name still holds the written file. A temporary something else took
  // the place of is left alone; any other ending removes it. Either way the
  // file is then sent alone, where every step names itself.
  enum class Put { aside, opening, writing, renaming, clearing, placed };
  struct Sent {
    Put stage = Put::aside;
    std::string data, temporary;
    bool failed = false;
    std::uint32_t written_id = 0, named_id = 0;
    std::optional<SftpAttrs> written, named;
  };
  std::vector<Sent> puts(files.size());
  const std::size_t piece = sftp.write_length();
  const bool flushes = sftp.offers("fsync@openssh.com");
  const auto more = more_sessions(tab, files.size());
  SftpWindow::Moves moves = window_moves(files);
  moves.start = [&](std::size_t i, const SftpWindow::Post& post) -> Result<bool> {
    if (files[i].size > piece) return false;
    auto data = read_small_file(files[i].source_path, piece);
    if (!data) return false;
    Sent& put = puts[i];
    put.data = std::move(*data);
    put.temporary = unique_upload_name(join_remote_path(root, files[i].rel_path));
    auto sent = post([&](SftpSession& s) {
      return s.post_open(put.temporary, kSftpWrite | kSftpCreate | kSftpTruncate | kSftpExclusive);
    });
    if (!sent) return sent.failure().with_context("Failed to create remote file");
    put.stage = Put::opening;
    return true;
  };
  moves.answer = [&](std::size_t i, std::uint32_t id, const SftpSession::Packet& reply, std::size_t due,
                     const SftpWindow::Post& post) -> Status {
    Sent& put = puts[i];
    const auto clear = [&]() -> Status {
      put.stage = Put::clearing;
      auto removing = post([&](SftpSession& s) { return s.post_remove(put.temporary); });
      return removing ? Status{} : Status(removing.failure());
    };
    switch (put.stage) {
      case Put::opening: {
        auto handle = SftpSession::handle_reply(reply);
        if (!handle) {
          put.stage = Put::aside;
          return {};
        }
        put.stage = Put::writing;
        if (!put.data.empty())
          if (auto w = post([&](SftpSession& s) { return s.post_write(handle.value(), 0, put.data); }); !w)
            return w.failure().with_context("Failed to write remote file");
        if (flushes)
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
      case Put::writing:
        if (id == put.written_id || id == put.named_id) {
          auto attrs = SftpSession::attrs_reply(reply);
          if (attrs) (id == put.written_id ? put.written : put.named) = attrs.value();
          else put.failed = true;
        } else if (!SftpSession::status_reply(reply)) {
          put.failed = true;
        }
        if (due > 0) return {};
        if (put.failed) return clear();
        if (!put.written || !put.named || !is_written_file(*put.named, *put.written)) {
          put.stage = Put::aside;
          return {};
        }
        put.stage = Put::renaming;
        if (auto r = post([&](SftpSession& s) {
              return s.post_replace(put.temporary, join_remote_path(root, files[i].rel_path));
            });
            !r)
          return r.failure().with_context("Failed to replace remote file");
        return {};
      case Put::renaming:
        if (SftpSession::status_reply(reply)) {
          put.stage = Put::placed;
          return {};
        }
        return clear();
      case Put::clearing:
        put.stage = Put::aside;
        return {};
      default:
        return {};
    }
  };
  moves.needs_quiet = [&](std::size_t i) { return puts[i].stage == Put::aside; };
  moves.retire = [&](std::size_t i) -> Status {
    Sent& put = puts[i];
    ticker.current = decode_utf8_lossy(files[i].rel_path);
    if (put.stage != Put::placed) return put_alone(files[i]);
    if (!put.data.empty()) {
      tab.limiter().throttle(put.data.size());
      ticker.set_done(ticker.doneBytes + put.data.size());
    }
    ++ticker.doneFiles;
    ticker.report();
    put.data = {};
    return {};
  };
  if (auto moved = SftpWindow(window_of(sftp, more)).run(moves); !moved) return moved.failure();
  counts.files = static_cast<std::uint32_t>(files.size());
  counts.dirs = static_cast<std::uint32_t>(dirs.size());
  return counts;
}

}  // namespace corvix::transfer
