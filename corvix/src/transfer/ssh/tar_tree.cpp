#include "transfer/ssh/tar_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>
#include <cstring>
#include <system_error>

#include "base/unicode_text.h"
#include "ssh/exec/exec_outcome.h"
#include "ssh/exec/shell_quote.h"
#include "transfer/common/local_files.h"
#include "transfer/common/local_folder.h"
#include "transfer/ssh/channel_stream.h"
#include "transfer/ssh/local_tar.h"
#include "transfer/ssh/remote_command.h"
#include "transfer/ssh/scp.h"
#include "transfer/ssh/tar_members.h"

namespace corvix::transfer {

namespace {

namespace fs = std::filesystem;
using ssh::shell_quote;

constexpr std::size_t kSendPiece = 64 * 1024;
constexpr std::size_t kReceivePiece = 256 * 1024;
constexpr std::chrono::minutes kRemoteTarExit{5};  // unpacking what was sent may take a while
constexpr std::chrono::seconds kCloseLimit{5};
constexpr const char* kRemoteStagingPrefix = ".zembrik-tar-";

// Folders first, parents before children: a symbolic link in the way stops
// the move rather than being followed out of the destination.
constexpr const char* kMergeFolders =
    "d=$1; shift; for f; do if [ -L \"$d/$f\" ]; then echo \"symbolic link in the way: $f\" >&2; exit 1; fi; "
    "mkdir -p -- \"$d/$f\" || exit 1; done";
// Each file replaces its target in one rename.
constexpr const char* kMergeFiles = "d=$1; shift; for f; do mv -f -T -- \"$f\" \"$d/$f\" || exit 1; done";

std::string errno_text() { return std::strerror(errno); }

// Member names for tar's "--null -T": each relative path under "./".
std::string name_list(const std::vector<std::string>& names, const std::string& lead) {
  std::string out;
  for (const auto& name : names) out += lead + name + '\0';
  return out;
}

// The remote staging folder, made inside the destination by mktemp (mode 0700).
Result<std::string> make_remote_staging(const SshTab& tab, const std::string& root) {
  const std::string prefix = join_remote_path(root, kRemoteStagingPrefix);
  auto made = ssh_run_command(tab, "mkdir -p -- " + shell_quote(root) + " && mktemp -d -- " +
                                       shell_quote(prefix + "XXXXXXXX"));
  if (!made) return made.failure();
  std::string path = made.value();
  if (path.ends_with('\n')) path.pop_back();
  if (!path.starts_with(prefix) || path.find('\n') != std::string::npos)
    return Error{"Failed to create remote staging folder: unexpected answer of mktemp"};
  return path;
}

// Local tar's archive of the listed entries, streamed into a remote tar that unpacks into `staging`.
Status send_archive(const SshTab& tab, const fs::path& local_dir, const fs::path& names, const std::string& staging) {
  // A refused exec request answers its own text.
  auto channel = tab.connection().open_exec("tar -xf - --no-same-owner -C " + shell_quote(staging),
                                            {"Failed to open tar upload channel: ", ""});
  if (!channel) return channel.failure();
  ChannelStream stream(std::move(channel).value());
  const Status local = run_local_tar(
      {"-c", "-f", "-", "-C", local_dir.string(), "--no-recursion", "--null", "--verbatim-files-from", "-T",
       names.string()},
      "Local tar failed: ", [&](std::string_view bytes) -> Status {
        for (std::size_t at = 0; at < bytes.size(); at += kSendPiece)
          if (auto sent = stream.write_all(bytes.substr(at, kSendPiece)); !sent)
            return sent.failure().with_context("Failed to send tar stream");
        return {};
      });
  if (!local) {
    // A remote tar that gave up (a full disk) says why better than the closed channel.
    auto exit = stream.finish(kCloseLimit, true);
    if (exit)
      if (auto remote = remote_exit_ok(exit.value(), "Remote tar failed: "); !remote) return remote;
    return local;
  }
  stream.shut_write();
  auto exit = stream.finish(kRemoteTarExit, false);
  if (!exit) return exit.failure().with_context("Remote tar failed");
  return remote_exit_ok(exit.value(), "Remote tar failed: ");
}

// Moves what `staging` holds into `root`, then removes `staging` whatever happened.
Status merge_remote_staging(const SshTab& tab, const std::string& staging, const std::string& root) {
  const std::string dest = shell_quote(root);
  auto merged = ssh_run_command(
      tab, "(cd -- " + shell_quote(staging) + " && find . -mindepth 1 -type d -exec sh -c " +
               shell_quote(kMergeFolders) + " sh " + dest + " {} + && find . -mindepth 1 ! -type d -exec sh -c " +
               shell_quote(kMergeFiles) + " sh " + dest + " {} +); s=$?; rm -rf -- " + shell_quote(staging) +
               "; exit $s");
  if (!merged) return merged.failure().with_context("Failed to move the unpacked tree into place");
  return {};
}

// The remote archive of `remote_dir`, stored whole in `fd` in `folder`; the
// remote tar must end cleanly. The folder keeps room for the archive and for
// its extracted copy beside it, so an endless stream stops before the disk fills.
Status fetch_remote_archive(const SshTab& tab, const std::string& remote_dir, const fs::path& folder, int fd) {
  auto channel = tab.connection().open_exec("tar -cf - -C " + shell_quote(remote_dir) + " -- .");
  if (!channel) return channel.failure().with_context("Failed to tar remote directory");
  ChannelStream stream(std::move(channel).value());
  std::string piece(kReceivePiece, '\0');
  std::uint64_t received = 0;
  for (;;) {
    auto n = stream.read_some(piece.data(), piece.size());
    if (!n) {
      stream.finish(kCloseLimit, true);
      return n.failure().with_context("Failed to tar remote directory");
    }
    if (n.value() == 0) break;
    received += n.value();
    if (free_space(folder) < received) {
      stream.finish(kCloseLimit, true);
      return Error{"Remote archive of more than " + std::to_string(received - n.value()) +
                   " bytes does not fit in the local folder"};
    }
    if (auto wrote = write_local(fd, std::string_view(piece.data(), n.value())); !wrote) {
      stream.finish(kCloseLimit, true);
      return wrote.failure().with_context("Failed to write temp archive");
    }
  }
  auto exit = stream.finish(kRemoteTarExit, false);
  if (!exit) return exit.failure().with_context("Failed to tar remote directory");
  // Told as any remote command's failure is ("Remote command failed with exit status 2: tar: …").
  const ssh::ExecOutput ended{{}, decode_utf8_lossy(exit.value().errors), exit.value().status, exit.value().signal};
  if (auto ran = ssh::exec_output_or_error(ended); !ran) return ran.failure().with_context("Failed to tar remote directory");
  return {};
}

// The names in a folder, "." and ".." aside.
Result<std::vector<std::string>> names_in(const LocalFolder& folder) {
  const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error{errno_text()};
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return Error{errno_text()};
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::optional<struct stat> status_of(const LocalFolder& folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info;
}

// What tar extracted into `tree` is folders and plain regular files only.
Status check_extracted(LocalFolder tree) {
  std::vector<LocalFolder> pending;
  pending.push_back(std::move(tree));
  while (!pending.empty()) {
    const LocalFolder folder = std::move(pending.back());
    pending.pop_back();
    auto names = names_in(folder);
    if (!names) return names.failure().with_context("Failed to check the extracted tree");
    for (const std::string& name : names.value()) {
      const auto info = status_of(folder, name);
      const bool file = info && S_ISREG(info->st_mode) && (info->st_mode & (S_ISUID | S_ISGID)) == 0;
      if (info && S_ISDIR(info->st_mode)) {
        auto below = folder.below(name, false);
        if (!below) return below.failure().with_context("Failed to check the extracted tree");
        pending.push_back(std::move(below).value());
      } else if (!file) {
        return Error{"Refused archive: it left " + decode_utf8_lossy(name) + ", which is not a regular file or folder"};
      }
    }
  }
  return {};
}

// Renames the entries of `from` into `to`, merging folders; an entry in the
// way (a file for a folder, a folder for a file, a link, a FIFO) is counted and left.
void merge_local(LocalFolder from, LocalFolder to, std::uint32_t& skipped) {
  std::vector<std::pair<LocalFolder, LocalFolder>> pending;
  pending.emplace_back(std::move(from), std::move(to));
  while (!pending.empty()) {
    const auto [source, target] = std::move(pending.back());
    pending.pop_back();
    auto names = names_in(source);
    if (!names) {
      ++skipped;
      continue;
    }
    for (const std::string& name : names.value()) {
      const auto entry = status_of(source, name);
      const auto there = status_of(target, name);
      const bool is_folder = entry && S_ISDIR(entry->st_mode);
      if (is_folder && there && S_ISDIR(there->st_mode)) {
        auto inner_source = source.below(name, false);
        auto inner_target = target.below(name, false);
        if (inner_source && inner_target)
          pending.emplace_back(std::move(inner_source).value(), std::move(inner_target).value());
        else
          ++skipped;
        continue;
      }
      const bool free = !there || (!is_folder && S_ISREG(there->st_mode));
      if (!free || ::renameat(source.fd(), name.c_str(), target.fd(), name.c_str()) != 0) ++skipped;
    }
  }
}

}  // namespace

Result<TreeCounts> upload_tree_tar(const SshTab& tab, const fs::path& local_dir, const TreeListing& listing,
                                   const std::string& remote_dir, const OpProgress* progress) {
  if (progress) progress->emit(0, 0, 0, 0, decode_utf8_lossy(local_dir.string()));
  // The archive is never unpacked over the server's root.
  if (auto split = split_remote_file_path(remote_dir); !split) return split.failure();
  const std::string root = without_trailing_slashes(remote_dir);
  auto staging = make_remote_staging(tab, root);
  if (!staging) return staging.failure();
  const auto drop_staging = [&] { ssh_run_command(tab, "rm -rf -- " + shell_quote(staging.value())); };

  std::error_code ec;
  const fs::path source = fs::canonical(local_dir, ec);
  if (ec) {
    drop_staging();
    return Error{"Failed to resolve local dir: " + ec.message()};
  }
  auto work = PrivateFolder::create(fs::temp_directory_path(ec), "zembrik-tar-");
  const fs::path names = work ? work.value().path() / "names" : fs::path();
  std::vector<std::string> entries = listing.dirs;
  for (const auto& file : listing.files) entries.push_back(file.rel_path);
  const Status listed = work ? write_new_file(names, name_list(entries, "./")) : Status(work.failure());
  const Status sent = listed ? send_archive(tab, source, names, staging.value())
                             : Status(listed.failure().with_context("Failed to create local temporary folder"));
  if (!sent) {
    drop_staging();
    return sent.failure();
  }
  if (auto merged = merge_remote_staging(tab, staging.value(), root); !merged) return merged.failure();
  tab.dirs().remember_dir(tab.id(), root);
  return TreeCounts{static_cast<std::uint32_t>(listing.files.size()), static_cast<std::uint32_t>(listing.dirs.size()),
                    listing.skipped};
}

Result<TreeCounts> download_tree_tar(const SshTab& tab, const std::string& remote_dir, const fs::path& local_dir,
                                     const OpProgress* progress) {
  if (progress) progress->emit(0, 0, 0, 0, remote_last_name(remote_dir));
  // The server's whole root is never packed: "" and "/" name no folder to fetch.
  if (auto split = split_remote_file_path(remote_dir); !split) return split.failure();
  const fs::path target = local_dir.has_filename() ? local_dir : local_dir.parent_path();
  if (!target.has_filename() || target.filename() == "." || target.filename() == "..")
    return Error{"Local directory has no parent"};
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  auto staging = PrivateFolder::create(parent, ".zembrik-dl-");
  if (!staging) return staging.failure().with_context("Failed to write temp archive");
  const fs::path archive = staging.value().path() / "archive.tar";
  platform::UniqueFd fd(::open(archive.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Error{"Failed to write temp archive: " + errno_text()};
  if (auto fetched = fetch_remote_archive(tab, remote_dir, staging.value().path(), fd.get()); !fetched)
    return fetched.failure();

  auto plan = check_tar_archive(fd.get());
  if (!plan) return plan.failure();
  fd.reset();
  TreeCounts counts{plan.value().files, plan.value().dirs, plan.value().skipped};
  const fs::path tree = staging.value().path() / "tree";
  if (!fs::create_directory(tree, ec)) return Error{"Failed to create local directory: " + ec.message()};
  // tar extracts everything when it is given no names.
  if (!plan.value().extract.empty()) {
    const fs::path names = staging.value().path() / "names";
    if (auto wrote = write_new_file(names, name_list(plan.value().extract, "")); !wrote)
      return wrote.failure().with_context("Failed to write temp archive");
    if (auto extracted = run_local_tar({"-x", "-f", archive.string(), "-C", tree.string(), "--no-same-owner",
                                        "--no-same-permissions", "--no-recursion", "--null", "--verbatim-files-from",
                                        "-T", names.string()},
                                       "Local tar extract failed: ");
        !extracted)
      return extracted.failure();
  }
  auto extracted = LocalFolder::open(tree, false);
  if (!extracted) return extracted.failure().with_context("Failed to check the extracted tree");
  if (auto checked = check_extracted(std::move(extracted).value()); !checked) return checked.failure();
  auto from = LocalFolder::open(tree, false);
  auto into = LocalFolder::open(target, true);
  if (!from || !into) return Error{"Failed to create local directory " + target.string()};
  merge_local(std::move(from).value(), std::move(into).value(), counts.skipped);
  return counts;
}

}  // namespace corvix::transfer
