#include "transfer/commands.h"

#include "bridge/raw_upload.h"

namespace corvix::transfer {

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

}  // namespace corvix::transfer

namespace zembrik::record {

template <>
struct Describe<corvix::transfer::LocalFileSize> {
  using R = corvix::transfer::LocalFileSize;
  static constexpr std::string_view name = "LocalFileSize";
  static constexpr std::array fields{
      required_field<&R::path>("path"),
  };
};

template <>
struct Describe<corvix::transfer::SftpCopy> {
  using R = corvix::transfer::SftpCopy;
  static constexpr std::string_view name = "SftpCopy";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::srcPath>("srcPath"),
      required_field<&R::dstPath>("dstPath"),
      required_field<&R::isDir>("isDir"),
      optional_field<&R::opId>("opId"),
  };
};

template <>
struct Describe<corvix::transfer::SftpDetectEncoding> {
  using R = corvix::transfer::SftpDetectEncoding;
  static constexpr std::string_view name = "SftpDetectEncoding";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::path>("path"),
  };
};

template <>
struct Describe<corvix::transfer::SftpDownload> {
  using R = corvix::transfer::SftpDownload;
  static constexpr std::string_view name = "SftpDownload";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::remotePath>("remotePath"),
      required_field<&R::localPath>("localPath"),
      optional_field<&R::opId>("opId"),
  };
};

template <>
struct Describe<corvix::transfer::SftpDownloadResume> {
  using R = corvix::transfer::SftpDownloadResume;
  static constexpr std::string_view name = "SftpDownloadResume";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::remotePath>("remotePath"),
      required_field<&R::localPath>("localPath"),
      required_field<&R::offset>("offset"),
      optional_field<&R::opId>("opId"),
  };
};

template <>
struct Describe<corvix::transfer::SftpDownloadTree> {
  using R = corvix::transfer::SftpDownloadTree;
  static constexpr std::string_view name = "SftpDownloadTree";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::remoteDir>("remoteDir"),
      required_field<&R::localDir>("localDir"),
      optional_field<&R::opId>("opId"),
  };
};

template <>
struct Describe<corvix::transfer::SftpFullStat> {
  using R = corvix::transfer::SftpFullStat;
  static constexpr std::string_view name = "SftpFullStat";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::path>("path"),
  };
};

template <>
struct Describe<corvix::transfer::SftpList> {
  using R = corvix::transfer::SftpList;
  static constexpr std::string_view name = "SftpList";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::path>("path"),
  };
};

template <>
struct Describe<corvix::transfer::SftpMkdir> {
  using R = corvix::transfer::SftpMkdir;
  static constexpr std::string_view name = "SftpMkdir";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::path>("path"),
  };
};

template <>
struct Describe<corvix::transfer::SftpPrepareEdit> {
  using R = corvix::transfer::SftpPrepareEdit;
  static constexpr std::string_view name = "SftpPrepareEdit";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::remotePath>("remotePath"),
  };
};

template <>
struct Describe<corvix::transfer::SftpRemove> {
  using R = corvix::transfer::SftpRemove;
  static constexpr std::string_view name = "SftpRemove";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::path>("path"),
      required_field<&R::isDir>("isDir"),
  };
};

template <>
struct Describe<corvix::transfer::SftpRename> {
  using R = corvix::transfer::SftpRename;
  static constexpr std::string_view name = "SftpRename";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::oldPath>("oldPath"),
      required_field<&R::newPath>("newPath"),
  };
};

template <>
struct Describe<corvix::transfer::SftpSetSpeedLimit> {
  using R = corvix::transfer::SftpSetSpeedLimit;
  static constexpr std::string_view name = "SftpSetSpeedLimit";
  static constexpr std::array fields{
      required_field<&R::bytesPerSecond>("bytesPerSecond"),
  };
};

template <>
struct Describe<corvix::transfer::SftpSetStat> {
  using R = corvix::transfer::SftpSetStat;
  static constexpr std::string_view name = "SftpSetStat";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::path>("path"),
      optional_field<&R::perms>("perms"),
      optional_field<&R::uid>("uid"),
      optional_field<&R::gid>("gid"),
  };
};

template <>
struct Describe<corvix::transfer::SftpStat> {
  using R = corvix::transfer::SftpStat;
  static constexpr std::string_view name = "SftpStat";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::path>("path"),
  };
};

template <>
struct Describe<corvix::transfer::SftpTouch> {
  using R = corvix::transfer::SftpTouch;
  static constexpr std::string_view name = "SftpTouch";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::path>("path"),
  };
};

template <>
struct Describe<corvix::transfer::SftpUpload> {
  using R = corvix::transfer::SftpUpload;
  static constexpr std::string_view name = "SftpUpload";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::localPath>("localPath"),
      required_field<&R::remotePath>("remotePath"),
      optional_field<&R::opId>("opId"),
  };
};

template <>
struct Describe<corvix::transfer::SftpUploadResume> {
  using R = corvix::transfer::SftpUploadResume;
  static constexpr std::string_view name = "SftpUploadResume";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::localPath>("localPath"),
      required_field<&R::remotePath>("remotePath"),
      required_field<&R::offset>("offset"),
      optional_field<&R::opId>("opId"),
  };
};

template <>
struct Describe<corvix::transfer::SftpUploadTree> {
  using R = corvix::transfer::SftpUploadTree;
  static constexpr std::string_view name = "SftpUploadTree";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::localDir>("localDir"),
      required_field<&R::remoteDir>("remoteDir"),
      optional_field<&R::opId>("opId"),
  };
};

}  // namespace zembrik::record

namespace corvix::transfer {

namespace {

using bridge::CommandResult;
using bridge::Kind;
using bridge::command;
using bridge::unbuilt;

// The raw-binary convention's checks; the transfer itself comes with SFTP.
CommandResult sftp_upload_bytes(const bridge::Call& call) {
  const auto upload = bridge::read_raw_upload(call);
  if (!upload) return Error{upload.error()};
  return Error{"sftp_upload_bytes: not available yet"};
}

}  // namespace

const bridge::CommandTable& commands() {
  static const bridge::CommandTable table = {
      unbuilt<LocalFileSize>("local_file_size", Kind::blocking),
      unbuilt<SftpCopy>("sftp_copy", Kind::async),
      unbuilt<SftpDetectEncoding>("sftp_detect_encoding", Kind::async),
      unbuilt<SftpDownload>("sftp_download", Kind::async),
      unbuilt<SftpDownloadResume>("sftp_download_resume", Kind::async),
      unbuilt<SftpDownloadTree>("sftp_download_tree", Kind::async),
      unbuilt<SftpFullStat>("sftp_full_stat", Kind::async),
      unbuilt("sftp_get_speed_limit", Kind::async),
      unbuilt<SftpList>("sftp_list", Kind::async),
      unbuilt<SftpMkdir>("sftp_mkdir", Kind::async),
      unbuilt<SftpPrepareEdit>("sftp_prepare_edit", Kind::async),
      unbuilt<SftpRemove>("sftp_remove", Kind::async),
      unbuilt<SftpRename>("sftp_rename", Kind::async),
      unbuilt<SftpSetSpeedLimit>("sftp_set_speed_limit", Kind::async),
      unbuilt<SftpSetStat>("sftp_set_stat", Kind::async),
      unbuilt<SftpStat>("sftp_stat", Kind::async),
      unbuilt<SftpTouch>("sftp_touch", Kind::async),
      unbuilt<SftpUpload>("sftp_upload", Kind::async),
      command<&sftp_upload_bytes>("sftp_upload_bytes", Kind::async),
      unbuilt<SftpUploadResume>("sftp_upload_resume", Kind::async),
      unbuilt<SftpUploadTree>("sftp_upload_tree", Kind::async),
  };
  return table;
}

}  // namespace corvix::transfer
