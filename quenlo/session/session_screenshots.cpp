#include "session/session_screenshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "capture/picture_checks.h"
#include "support/bmp_file.h"

namespace quenlo::session {

namespace {

std::string percent_text(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ratio * 100);
  return text;
}

}  // namespace

SessionScreenshots::SessionScreenshots(std::filesystem::path base, bool diagnostics, LogSink log)
    : base_(std::move(base)), diagnostics_(diagnostics), log_(std::move(log)) {}

SessionScreenshots::~SessionScreenshots() { remove_files(); }

bool SessionScreenshots::open_folder() {
  if (folder_) return true;
  const platform::UniqueFd base(::open(base_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!base) return false;
  const std::string name(kShotFolderName);
  if (::mkdirat(base.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return false;
  platform::UniqueFd folder(::openat(base.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return false;
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) return false;
  folder_ = std::move(folder);
  return true;
}

bool SessionScreenshots::write_picture(std::string_view name, const cap::CapturedPicture& picture) {
  if (!open_folder()) return false;
  const std::string file(name);
  // A file or link left there is replaced, never written through.
  if (::unlinkat(folder_.get(), file.c_str(), 0) != 0 && errno != ENOENT) return false;
  const platform::UniqueFd fd(
      ::openat(folder_.get(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  if (support::write_bmp(fd.get(), picture.width, picture.height, picture.pixels, picture.stride)) return true;
  ::unlinkat(folder_.get(), file.c_str(), 0);
  return false;
}

void SessionScreenshots::on_new_picture(const cap::CapturedPicture& picture, bool input_seen) {
  if (!first_done_) {
    first_done_ = true;
    log_("首帧非黑像素占比 " +
         percent_text(cap::nonblack_ratio(picture.pixels, picture.stride, picture.width, picture.height)) + "%");
    if (diagnostics_ && write_picture(kAgentFrameShotName, picture))
      log_("截图：" + (folder_path() / kAgentFrameShotName).string());
  }
  if (after_input_ != AfterInputPicture::none || !input_seen) return;
  if (!diagnostics_) {
    after_input_ = AfterInputPicture::seen;
    return;
  }
  if (!write_picture(kAfterInputShotName, picture)) return;
  after_input_ = AfterInputPicture::saved;
  log_("输入后截图：" + (folder_path() / kAfterInputShotName).string());
}

void SessionScreenshots::remove_files() {
  if (!folder_) return;
  for (const std::string_view name : {kAgentFrameShotName, kAfterInputShotName})
    ::unlinkat(folder_.get(), std::string(name).c_str(), 0);
  folder_.reset();
  if (const platform::UniqueFd base(::open(base_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)); base)
    ::unlinkat(base.get(), std::string(kShotFolderName).c_str(), AT_REMOVEDIR);
}

}  // namespace quenlo::session
