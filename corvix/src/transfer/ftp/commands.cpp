#include "transfer/ftp/commands.h"

#include <exception>
#include <functional>

#include "transfer/common/encoding_guess.h"
#include "transfer/common/local_folder.h"
#include "transfer/ftp/connect_tab.h"
#include "transfer/ftp/data.h"
#include "transfer/ftp/edit.h"
#include "transfer/ftp/files.h"
#include "transfer/ftp/listing.h"
#include "transfer/ftp/tree.h"

namespace corvix::transfer::ftp {

namespace {

struct FtpCopy {
  std::string tabId;
  std::string srcPath;
  std::string dstPath;
  bool isDir;
};

struct FtpDetectEncoding {
  std::string tabId;
  std::string path;
};

struct FtpDownload {
  std::string tabId;
  std::string remotePath;
  std::string localPath;
};

struct FtpDownloadTree {
  std::string tabId;
  std::string remoteDir;
  std::string localDir;
};

struct FtpList {
  std::string tabId;
  std::string path;
};

struct FtpMkdir {
  std::string tabId;
  std::string path;
};

struct FtpPrepareEdit {
  std::string tabId;
  std::string remotePath;
};

struct FtpRemove {
  std::string tabId;
  std::string path;
  bool isDir;
};

struct FtpRename {
  std::string tabId;
  std::string oldPath;
  std::string newPath;
};

struct FtpStat {
  std::string tabId;
  std::string path;
};

struct FtpTouch {
  std::string tabId;
  std::string path;
};

struct FtpUpload {
  std::string tabId;
  std::string localPath;
  std::string remotePath;
};

struct FtpUploadTree {
  std::string tabId;
  std::string localDir;
  std::string remoteDir;
};

}  // namespace

}  // namespace corvix::transfer::ftp

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::transfer::ftp::FtpCopy, tabId, srcPath, dstPath, isDir);

ZEMBRIK_RECORD(corvix::transfer::ftp::FtpDetectEncoding, tabId, path);

ZEMBRIK_RECORD(corvix::transfer::ftp::FtpDownload, tabId, remotePath, localPath);

ZEMBRIK_RECORD(corvix::transfer::ftp::FtpDownloadTree, tabId, remoteDir, localDir);

ZEMBRIK_RECORD(corvix::transfer::ftp::FtpList, tabId, path);

ZEMBRIK_RECORD(corvix::transfer::ftp::FtpMkdir, tabId, path);

ZEMBRIK_RECORD(corvix::transfer::ftp::FtpPrepareEdit, tabId, remotePath);

ZEMBRIK_RECORD(corvix::transfer::ftp::FtpRemove, tabId, path, isDir);

ZEMBRIK_RECORD(corvix::transfer::ftp::FtpRename, tabId, oldPath, newPath);

ZEMBRIK_RECORD(corvix::transfer::ftp::FtpStat, tabId, path);

ZEMBRIK_RECORD(corvix::transfer::ftp::FtpTouch, tabId, path);

ZEMBRIK_RECORD(corvix::transfer::ftp::FtpUpload, tabId, localPath, remotePath);

ZEMBRIK_RECORD(corvix::transfer::ftp::FtpUploadTree, tabId, localDir, remoteDir);

}  // namespace zembrik::record

namespace corvix::transfer::ftp {

namespace {

using bridge::CommandResult;
using bridge::to_json;

// The body's work; an exception that escapes it is the task's failure.
CommandResult guarded(const std::function<CommandResult()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return Error{std::string("FTP task failed: ") + e.what()};
  }
}

// Connects for the tab, then runs `work` on the session.
CommandResult on_session(std::string_view tab_id, const std::function<CommandResult(FtpSession&)>& work) {
  return guarded([&]() -> CommandResult {
    auto session = ftp_connect_tab(tab_id);
    if (!session) return session.failure();
    return work(session.value());
  });
}

// The same remote entry however the path is written: no empty, "." or
// repeated components, no "/" at the end.
std::string normalised_remote(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") out += "/" + std::string(part);
    start = end + 1;
  }
  return path.starts_with('/') || out.empty() ? out : out.substr(1);
}

CommandResult ftp_list(const FtpList& a) {
  return on_session(a.tabId, [&](FtpSession& s) -> CommandResult {
    const auto entries = ftp_list_dir(s, a.path);
    if (!entries) return entries.failure();
    return to_json(entries.value());
  });
}

CommandResult ftp_stat(const FtpStat& a) {
  return on_session(a.tabId, [&](FtpSession& s) -> CommandResult { return to_json(ftp_stat_path(s, a.path)); });
}

CommandResult ftp_detect_encoding(const FtpDetectEncoding& a) {
  return on_session(a.tabId, [&](FtpSession& s) -> CommandResult {
    const auto sample = ftp_retrieve_start(s, a.path, kEncodingSampleBytes + 1);
    if (!sample) return sample.failure();
    const bool cut = sample.value().size() > kEncodingSampleBytes;
    const std::string_view bytes = std::string_view(sample.value()).substr(0, kEncodingSampleBytes);
    return to_json(detect_text_encoding(bytes, cut));
  });
}

CommandResult ftp_upload(const FtpUpload& a) {
  if (auto checked = check_local_argument(a.localPath); !checked) return checked.failure();
  return on_session(a.tabId, [&](FtpSession& s) { return bridge::null_or_error(ftp_upload_file(s, a.localPath, a.remotePath)); });
}

CommandResult ftp_download(const FtpDownload& a) {
  if (auto checked = check_local_argument(a.localPath); !checked) return checked.failure();
  return on_session(a.tabId, [&](FtpSession& s) {
    return bridge::null_or_error(ftp_download_file(s, a.remotePath, a.localPath, Parents::create));
  });
}

CommandResult ftp_mkdir(const FtpMkdir& a) {
  return on_session(a.tabId, [&](FtpSession& s) { return bridge::null_or_error(ftp_make_dir(s, a.path)); });
}

CommandResult ftp_touch(const FtpTouch& a) {
  return on_session(a.tabId, [&](FtpSession& s) -> CommandResult {
    // An existing file keeps its content.
    if (ftp_path_exists(s, a.path)) return std::string("null");
    return bridge::null_or_error(ftp_store_replacing(s, a.path, [](std::string& chunk) -> Status {
      chunk.clear();
      return {};
    }));
  });
}

CommandResult ftp_remove(const FtpRemove& a) {
  return on_session(a.tabId, [&](FtpSession& s) {
    return bridge::null_or_error(a.isDir ? ftp_remove_dir(s, a.path) : ftp_delete_file(s, a.path));
  });
}

CommandResult ftp_rename(const FtpRename& a) {
  return on_session(a.tabId, [&](FtpSession& s) -> CommandResult {
    if (normalised_remote(a.oldPath) == normalised_remote(a.newPath))
      return Error{"FTP rename refused: the source and the target are the same path"};
    const RenameOutcome first = ftp_rename_path(s, a.oldPath, a.newPath);
    if (first.status) return std::string("null");
    if (!first.refused_at_rnto || !ftp_path_exists(s, a.newPath)) return first.status.failure();
    (void)ftp_delete_file(s, a.newPath);
    const RenameOutcome second = ftp_rename_path(s, a.oldPath, a.newPath);
    if (second.status) return std::string("null");
    return Error{"Failed to rename after removing target: " + first.status.error() + "; " + second.status.error()};
  });
}

CommandResult ftp_copy(const FtpCopy& a) {
  return on_session(a.tabId, [&](FtpSession& s) -> CommandResult {
    if (a.isDir) return Error{"FTP does not support copying directories"};
    return bridge::null_or_error(ftp_copy_file(s, a.srcPath, a.dstPath));
  });
}

CommandResult ftp_upload_tree(const FtpUploadTree& a) {
  if (auto checked = check_local_argument(a.localDir); !checked) return checked.failure();
  return guarded([&]() -> CommandResult {
    const auto counts = upload_tree([&] { return ftp_connect_tab(a.tabId); }, a.localDir, a.remoteDir);
    if (!counts) return counts.failure();
    return to_json(counts.value());
  });
}

CommandResult ftp_download_tree(const FtpDownloadTree& a) {
  if (auto checked = check_local_argument(a.localDir); !checked) return checked.failure();
  return guarded([&]() -> CommandResult { return to_json(download_tree([&] { return ftp_connect_tab(a.tabId); }, a.remoteDir, a.localDir)); });
}

CommandResult ftp_prepare_edit(const FtpPrepareEdit& a) {
  return on_session(a.tabId, [&](FtpSession& s) -> CommandResult {
    const auto copy = prepare_edit_copy(s, a.tabId, a.remotePath);
    if (!copy) return copy.failure();
    return to_json(PrepareEditResult{copy.value().string()});
  });
}

}  // namespace

const bridge::CommandTable& commands() {
  using bridge::Kind;
  using bridge::command;
  static const bridge::CommandTable table = {
      command<&ftp_copy, void>("ftp_copy", Kind::blocking, bridge::kWaitsOnPeer),
      command<&ftp_detect_encoding, EncodingGuess>("ftp_detect_encoding", Kind::blocking, bridge::kWaitsOnPeer),
      command<&ftp_download, void>("ftp_download", Kind::blocking, bridge::kWaitsOnPeer),
      command<&ftp_download_tree, TreeCounts>("ftp_download_tree", Kind::blocking, bridge::kWaitsOnPeer),
      command<&ftp_list, std::vector<RemoteEntry>>("ftp_list", Kind::blocking, bridge::kWaitsOnPeer),
      command<&ftp_mkdir, void>("ftp_mkdir", Kind::blocking, bridge::kWaitsOnPeer),
      command<&ftp_prepare_edit, PrepareEditResult>("ftp_prepare_edit", Kind::blocking, bridge::kWaitsOnPeer),
      command<&ftp_remove, void>("ftp_remove", Kind::blocking, bridge::kWaitsOnPeer),
      command<&ftp_rename, void>("ftp_rename", Kind::blocking, bridge::kWaitsOnPeer),
      command<&ftp_stat, PathStat>("ftp_stat", Kind::blocking, bridge::kWaitsOnPeer),
      command<&ftp_touch, void>("ftp_touch", Kind::blocking, bridge::kWaitsOnPeer),
      command<&ftp_upload, void>("ftp_upload", Kind::blocking, bridge::kWaitsOnPeer),
      command<&ftp_upload_tree, TreeCounts>("ftp_upload_tree", Kind::blocking, bridge::kWaitsOnPeer),
  };
  return table;
}

}  // namespace corvix::transfer::ftp
