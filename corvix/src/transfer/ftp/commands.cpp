#include "transfer/ftp/commands.h"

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

template <>
struct Describe<corvix::transfer::ftp::FtpCopy> {
  using R = corvix::transfer::ftp::FtpCopy;
  static constexpr std::string_view name = "FtpCopy";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::srcPath>("srcPath"),
      required_field<&R::dstPath>("dstPath"),
      required_field<&R::isDir>("isDir"),
  };
};

template <>
struct Describe<corvix::transfer::ftp::FtpDetectEncoding> {
  using R = corvix::transfer::ftp::FtpDetectEncoding;
  static constexpr std::string_view name = "FtpDetectEncoding";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::path>("path"),
  };
};

template <>
struct Describe<corvix::transfer::ftp::FtpDownload> {
  using R = corvix::transfer::ftp::FtpDownload;
  static constexpr std::string_view name = "FtpDownload";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::remotePath>("remotePath"),
      required_field<&R::localPath>("localPath"),
  };
};

template <>
struct Describe<corvix::transfer::ftp::FtpDownloadTree> {
  using R = corvix::transfer::ftp::FtpDownloadTree;
  static constexpr std::string_view name = "FtpDownloadTree";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::remoteDir>("remoteDir"),
      required_field<&R::localDir>("localDir"),
  };
};

template <>
struct Describe<corvix::transfer::ftp::FtpList> {
  using R = corvix::transfer::ftp::FtpList;
  static constexpr std::string_view name = "FtpList";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::path>("path"),
  };
};

template <>
struct Describe<corvix::transfer::ftp::FtpMkdir> {
  using R = corvix::transfer::ftp::FtpMkdir;
  static constexpr std::string_view name = "FtpMkdir";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::path>("path"),
  };
};

template <>
struct Describe<corvix::transfer::ftp::FtpPrepareEdit> {
  using R = corvix::transfer::ftp::FtpPrepareEdit;
  static constexpr std::string_view name = "FtpPrepareEdit";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::remotePath>("remotePath"),
  };
};

template <>
struct Describe<corvix::transfer::ftp::FtpRemove> {
  using R = corvix::transfer::ftp::FtpRemove;
  static constexpr std::string_view name = "FtpRemove";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::path>("path"),
      required_field<&R::isDir>("isDir"),
  };
};

template <>
struct Describe<corvix::transfer::ftp::FtpRename> {
  using R = corvix::transfer::ftp::FtpRename;
  static constexpr std::string_view name = "FtpRename";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::oldPath>("oldPath"),
      required_field<&R::newPath>("newPath"),
  };
};

template <>
struct Describe<corvix::transfer::ftp::FtpStat> {
  using R = corvix::transfer::ftp::FtpStat;
  static constexpr std::string_view name = "FtpStat";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::path>("path"),
  };
};

template <>
struct Describe<corvix::transfer::ftp::FtpTouch> {
  using R = corvix::transfer::ftp::FtpTouch;
  static constexpr std::string_view name = "FtpTouch";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::path>("path"),
  };
};

template <>
struct Describe<corvix::transfer::ftp::FtpUpload> {
  using R = corvix::transfer::ftp::FtpUpload;
  static constexpr std::string_view name = "FtpUpload";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::localPath>("localPath"),
      required_field<&R::remotePath>("remotePath"),
  };
};

template <>
struct Describe<corvix::transfer::ftp::FtpUploadTree> {
  using R = corvix::transfer::ftp::FtpUploadTree;
  static constexpr std::string_view name = "FtpUploadTree";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::localDir>("localDir"),
      required_field<&R::remoteDir>("remoteDir"),
  };
};

}  // namespace zembrik::record

namespace corvix::transfer::ftp {

const bridge::CommandTable& commands() {
  using bridge::CommandResult;
  using bridge::Kind;
  using bridge::command;
  using bridge::unbuilt;
  static const bridge::CommandTable table = {
      unbuilt<FtpCopy>("ftp_copy", Kind::blocking),
      unbuilt<FtpDetectEncoding>("ftp_detect_encoding", Kind::blocking),
      unbuilt<FtpDownload>("ftp_download", Kind::blocking),
      unbuilt<FtpDownloadTree>("ftp_download_tree", Kind::blocking),
      unbuilt<FtpList>("ftp_list", Kind::blocking),
      unbuilt<FtpMkdir>("ftp_mkdir", Kind::blocking),
      unbuilt<FtpPrepareEdit>("ftp_prepare_edit", Kind::blocking),
      unbuilt<FtpRemove>("ftp_remove", Kind::blocking),
      unbuilt<FtpRename>("ftp_rename", Kind::blocking),
      unbuilt<FtpStat>("ftp_stat", Kind::blocking),
      unbuilt<FtpTouch>("ftp_touch", Kind::blocking),
      unbuilt<FtpUpload>("ftp_upload", Kind::blocking),
      unbuilt<FtpUploadTree>("ftp_upload_tree", Kind::blocking),
  };
  return table;
}

}  // namespace corvix::transfer::ftp
