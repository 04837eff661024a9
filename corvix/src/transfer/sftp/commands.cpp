#include "transfer/sftp/commands.h"

#include <filesystem>
#include <functional>

#include "bridge/raw_upload.h"
#include "core/event_names.h"
#include "ssh/session/ssh_sessions.h"
#include "system/local_files.h"
#include "transfer/common/edit_copy.h"
#include "transfer/common/local_files.h"
#include "transfer/common/local_folder.h"
#include "transfer/common/progress.h"
#include "transfer/common/records.h"
#include "transfer/sftp/remote_changes.h"
#include "transfer/sftp/remote_listing.h"
#include "transfer/sftp/remote_paths.h"
#include "transfer/sftp/remote_sample.h"
#include "transfer/ssh/remote_copy.h"
#include "transfer/ssh/sftp_files.h"
#include "transfer/ssh/sftp_tree.h"

namespace corvix::transfer::sftp {

namespace {

struct LocalFileSize {
  std::string path;
};

struct SftpCopy {
  std::string tabId;
  std::string srcPath;
  std::string dstPath;
  bool isDir;
  std::optional<std::string> opId;
};

struct SftpDetectEncoding {
  std::string tabId;
  std::string path;
};

struct SftpDownload {
  std::string tabId;
  std::string remotePath;
  std::string localPath;
  std::optional<std::string> opId;
};

struct SftpDownloadResume {
  std::string tabId;
  std::string remotePath;
  std::string localPath;
  std::uint64_t offset;
  std::optional<std::string> opId;
};

struct SftpDownloadTree {
  std::string tabId;
  std::string remoteDir;
  std::string localDir;
  std::optional<std::string> opId;
};

struct SftpFullStat {
  std::string tabId;
  std::string path;
};

struct SftpList {
  std::string tabId;
  std::string path;
};

struct SftpMkdir {
  std::string tabId;
  std::string path;
};

struct SftpPrepareEdit {
  std::string tabId;
  std::string remotePath;
};

struct SftpRemove {
  std::string tabId;
  std::string path;
  bool isDir;
};

struct SftpRename {
  std::string tabId;
  std::string oldPath;
  std::string newPath;
};

struct SftpSetSpeedLimit {
  std::uint64_t bytesPerSecond;
};

struct SftpSetStat {
  std::string tabId;
  std::string path;
  std::optional<std::uint32_t> perms;
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> gid;
};

struct SftpStat {
  std::string tabId;
  std::string path;
};

struct SftpTouch {
  std::string tabId;
  std::string path;
};

struct SftpUpload {
  std::string tabId;
  std::string localPath;
  std::string remotePath;
  std::optional<std::string> opId;
};

struct SftpUploadResume {
  std::string tabId;
  std::string localPath;
  std::string remotePath;
  std::uint64_t offset;
  std::optional<std::string> opId;
};

struct SftpUploadTree {
  std::string tabId;
  std::string localDir;
  std::string remoteDir;
  std::optional<std::string> opId;
};

}  // namespace

}  // namespace corvix::transfer::sftp

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::transfer::sftp::LocalFileSize, path);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpCopy, tabId, srcPath, dstPath, isDir, opId);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpDetectEncoding, tabId, path);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpDownload, tabId, remotePath, localPath, opId);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpDownloadResume, tabId, remotePath, localPath, offset, opId);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpDownloadTree, tabId, remoteDir, localDir, opId);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpFullStat, tabId, path);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpList, tabId, path);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpMkdir, tabId, path);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpPrepareEdit, tabId, remotePath);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpRemove, tabId, path, isDir);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpRename, tabId, oldPath, newPath);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpSetSpeedLimit, bytesPerSecond);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpSetStat, tabId, path, perms, uid, gid);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpStat, tabId, path);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpTouch, tabId, path);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpUpload, tabId, localPath, remotePath, opId);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpUploadResume, tabId, localPath, remotePath, offset, opId);

ZEMBRIK_RECORD(corvix::transfer::sftp::SftpUploadTree, tabId, localDir, remoteDir, opId);

}  // namespace zembrik::record

namespace corvix::transfer::sftp {

namespace {

using bridge::CommandResult;
using bridge::Kind;
using bridge::command;
using bridge::null_or_error;
using bridge::to_json;

// The largest body sftp_upload_bytes takes: what the hosts accept.
constexpr std::size_t kMaxUploadBody = 64u << 20;

std::shared_ptr<ssh::SshSessionTable> session_table(App& app) {
  const auto ref = app.state<ssh::SshSessionTableRef>();
  return ref ? ref->table.lock() : nullptr;
}

// Finds the tab's session (the table is locked only for the look-up) and runs
// `work` on it; the table is kept alive until the work ends.
CommandResult on_tab(App& app, const std::string& tab_id, const std::function<CommandResult(const SshTab&)>& work) {
  const auto table = session_table(app);
  if (!table) return Error{"SSH session does not exist"};
  auto tab = SshTab::find(*table, tab_id);
  if (!tab) return tab.failure();
  return work(tab.value());
}

// The reporter of a command's opId. A session replaced under the same tab id
// (a reconnect) no longer reaches the pane.
std::optional<OpProgress> progress_for(App& app, const SshTab& tab, const std::optional<std::string>& op_id) {
  return OpProgress::for_op_id(tab.id(), op_id, [&app, &tab](const OpProgressEvent& event) {
    if (tab.is_current()) app.emit(events::kSftpOpProgress, record::to_value(event));
  });
}

const OpProgress* pointer(const std::optional<OpProgress>& progress) { return progress ? &*progress : nullptr; }

template <class T>
CommandResult json_or_error(const Result<T>& result) {
  if (!result) return result.failure();
  return to_json(result.value());
}

CommandResult tree_counts_or_error(const Result<transfer::TreeCounts>& result) {
  if (!result) return result.failure();
  return to_json(corvix::TreeCounts{result.value().files, result.value().dirs, result.value().skipped});
}

CommandResult sftp_list(App& app, const SftpList& a) {
  return on_tab(app, a.tabId, [&](const SshTab& tab) { return json_or_error(list_remote_dir(tab, a.path)); });
}

CommandResult sftp_stat(App& app, const SftpStat& a) {
  return on_tab(app, a.tabId, [&](const SshTab& tab) { return json_or_error(stat_remote(tab, a.path)); });
}

CommandResult sftp_full_stat(App& app, const SftpFullStat& a) {
  return on_tab(app, a.tabId, [&](const SshTab& tab) { return json_or_error(full_stat_remote(tab, a.path)); });
}

CommandResult sftp_remove(App& app, const SftpRemove& a) {
  return on_tab(app, a.tabId, [&](const SshTab& tab) { return null_or_error(remove_remote(tab, a.path, a.isDir)); });
}

CommandResult sftp_rename(App& app, const SftpRename& a) {
  return on_tab(app, a.tabId, [&](const SshTab& tab) { return null_or_error(rename_remote(tab, a.oldPath, a.newPath)); });
}

CommandResult sftp_set_stat(App& app, const SftpSetStat& a) {
  return on_tab(app, a.tabId, [&](const SshTab& tab) {
    return null_or_error(set_remote_stat(tab, a.path, {a.perms, a.uid, a.gid}));
  });
}

CommandResult sftp_mkdir(App& app, const SftpMkdir& a) {
  return on_tab(app, a.tabId, [&](const SshTab& tab) { return null_or_error(make_remote_dir(tab, a.path)); });
}

CommandResult sftp_touch(App& app, const SftpTouch& a) {
  return on_tab(app, a.tabId, [&](const SshTab& tab) { return null_or_error(touch_remote(tab, a.path)); });
}

CommandResult sftp_detect_encoding(App& app, const SftpDetectEncoding& a) {
  return on_tab(app, a.tabId, [&](const SshTab& tab) { return json_or_error(detect_remote_encoding(tab, a.path)); });
}

enum class Direction { upload, download };

// One file between the local disk and the tab's remote side, from `offset` on.
CommandResult transfer_file(App& app, const std::string& tab_id, Direction direction, const std::string& local,
                            const std::string& remote, std::uint64_t offset, const std::optional<std::string>& op_id) {
  const auto local_path = local_path_from_text(local);
  if (auto checked = check_local_argument(local_path); !checked) return checked.failure();
  // A whole upload reads its file first, so a missing one is named before a missing session.
  if (direction == Direction::upload && offset == 0)
    if (auto readable = open_local_for_reading(local_path); !readable)
      return readable.failure().with_context("Failed to read local file");
  return on_tab(app, tab_id, [&](const SshTab& tab) {
    const auto progress = progress_for(app, tab, op_id);
    const auto remote_path = remote_bytes(remote);
    return null_or_error(direction == Direction::upload
                             ? transfer_upload_file(tab, local_path, remote_path, offset, pointer(progress))
                             : transfer_download_file(tab, remote_path, local_path, offset, pointer(progress)));
  });
}

CommandResult sftp_upload(App& app, const SftpUpload& a) {
  return transfer_file(app, a.tabId, Direction::upload, a.localPath, a.remotePath, 0, a.opId);
}

CommandResult sftp_upload_resume(App& app, const SftpUploadResume& a) {
  return transfer_file(app, a.tabId, Direction::upload, a.localPath, a.remotePath, a.offset, a.opId);
}

CommandResult sftp_download(App& app, const SftpDownload& a) {
  return transfer_file(app, a.tabId, Direction::download, a.localPath, a.remotePath, 0, a.opId);
}

CommandResult sftp_download_resume(App& app, const SftpDownloadResume& a) {
  return transfer_file(app, a.tabId, Direction::download, a.localPath, a.remotePath, a.offset, a.opId);
}

CommandResult sftp_upload_tree(App& app, const SftpUploadTree& a) {
  const auto local_dir = local_path_from_text(a.localDir);
  if (auto checked = check_local_argument(local_dir); !checked) return checked.failure();
  return on_tab(app, a.tabId, [&](const SshTab& tab) {
    const auto progress = progress_for(app, tab, a.opId);
    return tree_counts_or_error(
        transfer_upload_tree(tab, local_dir, remote_bytes(a.remoteDir), pointer(progress)));
  });
}

CommandResult sftp_download_tree(App& app, const SftpDownloadTree& a) {
  const auto local_dir = local_path_from_text(a.localDir);
  if (auto checked = check_local_argument(local_dir); !checked) return checked.failure();
  return on_tab(app, a.tabId, [&](const SshTab& tab) {
    const auto progress = progress_for(app, tab, a.opId);
    return tree_counts_or_error(
        transfer_download_tree(tab, remote_bytes(a.remoteDir), local_dir, pointer(progress)));
  });
}

CommandResult sftp_copy(App& app, const SftpCopy& a) {
  return on_tab(app, a.tabId, [&](const SshTab& tab) {
    const auto progress = progress_for(app, tab, a.opId);
    return null_or_error(
        transfer_copy_remote(tab, remote_bytes(a.srcPath), remote_bytes(a.dstPath), a.isDir, pointer(progress)));
  });
}

CommandResult sftp_prepare_edit(App& app, const SftpPrepareEdit& a) {
  return on_tab(app, a.tabId, [&](const SshTab& tab) -> CommandResult {
    const auto copy = new_edit_copy_path(a.tabId, a.remotePath);
    if (!copy) return copy.failure();
    if (auto fetched = transfer_download_file(tab, remote_bytes(a.remotePath), copy.value(), 0, nullptr); !fetched)
      return fetched.failure();
    return to_json(PrepareEditResult{local_path_text(copy.value())});
  });
}

// The body is written as it is, through a temporary name, without a copy.
CommandResult sftp_upload_bytes(App& app, const bridge::Call& call) {
  const auto upload = bridge::read_raw_upload(call);
  if (!upload) return upload.failure();
  if (upload.value().bytes.size() > kMaxUploadBody) return Error{"External file upload is larger than 64 MiB"};
  return on_tab(app, upload.value().tab_id, [&](const SshTab& tab) {
    std::string_view rest = upload.value().bytes;
    const ByteSource source = [&rest](char* data, std::size_t size) -> Result<std::size_t> {
      const std::size_t n = std::min(size, rest.size());
      rest.copy(data, n);
      rest.remove_prefix(n);
      return n;
    };
    OpProgressTicker ticker;
    return null_or_error(sftp_put_replacing(tab, remote_bytes(upload.value().remote_path), source, ticker));
  });
}

CommandResult sftp_set_speed_limit(const SftpSetSpeedLimit& a) {
  TransferRateLimiter::process().set_limit(a.bytesPerSecond);
  return std::string("null");
}

CommandResult sftp_get_speed_limit() { return std::to_string(TransferRateLimiter::process().limit()); }

// A regular file's length; 0 for anything else, a missing path included.
CommandResult local_file_size(const LocalFileSize& a) {
  std::error_code ec;
  const std::filesystem::path path = local_path_from_text(a.path);
  if (!std::filesystem::is_regular_file(path, ec)) return std::string("0");
  const auto size = std::filesystem::file_size(path, ec);
  return std::to_string(ec ? 0 : size);
}

}  // namespace

const bridge::CommandTable& commands() {
  static const bridge::CommandTable table = {
      command<&local_file_size, std::uint64_t>("local_file_size", Kind::blocking),
      command<&sftp_copy, void>("sftp_copy", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_detect_encoding, EncodingGuess>("sftp_detect_encoding", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_download, void>("sftp_download", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_download_resume, void>("sftp_download_resume", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_download_tree, corvix::TreeCounts>("sftp_download_tree", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_full_stat, RemoteFullStat>("sftp_full_stat", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_get_speed_limit, std::uint64_t>("sftp_get_speed_limit", Kind::sync),
      command<&sftp_list, std::vector<RemoteEntry>>("sftp_list", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_mkdir, void>("sftp_mkdir", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_prepare_edit, PrepareEditResult>("sftp_prepare_edit", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_remove, void>("sftp_remove", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_rename, void>("sftp_rename", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_set_speed_limit, void>("sftp_set_speed_limit", Kind::sync),
      command<&sftp_set_stat, void>("sftp_set_stat", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_stat, PathStat>("sftp_stat", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_touch, void>("sftp_touch", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_upload, void>("sftp_upload", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_upload_bytes, void>("sftp_upload_bytes", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_upload_resume, void>("sftp_upload_resume", Kind::blocking, bridge::kWaitsOnPeer),
      command<&sftp_upload_tree, corvix::TreeCounts>("sftp_upload_tree", Kind::blocking, bridge::kWaitsOnPeer),
  };
  return table;
}

}  // namespace corvix::transfer::sftp
