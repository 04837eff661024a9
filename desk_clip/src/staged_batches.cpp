#include "desk_clip/staged_batches.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "desk_clip/batch_room.h"
#include "desk_clip/clipboard_access.h"

namespace desk_clip {

using zembrik::Error;
using zembrik::Result;
using zembrik::Status;

namespace {

namespace fs = std::filesystem;

// Batch numbers tried when the first is taken.
constexpr int kBatchNameTries = 1000;
// The root's lock is held only to make a batch or to look for leftovers.
constexpr auto kRootLockLimit = std::chrono::seconds(10);
constexpr auto kRootLockPoll = std::chrono::milliseconds(10);

std::string system_error(int code) { return std::strerror(code); }

bool is_batch_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An open description of `name` in `folder` that takes flock(2) locks.
platform::UniqueFd lockable(int folder, const char* name) {
  return platform::UniqueFd(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The root's own lock, so that a batch is made and locked before a look for
// leftovers may see it.
Result<platform::UniqueFd> lock_root(int root) {
  platform::UniqueFd fd = lockable(root, ".");
  if (!fd) return Error{"锁不了暂存文件夹：" + system_error(errno)};
  const auto until = std::chrono::steady_clock::now() + kRootLockLimit;
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return Error{"锁不了暂存文件夹：" + system_error(errno)};
    if (std::chrono::steady_clock::now() >= until) return Error{"暂存文件夹一直被别的进程锁着"};
    std::this_thread::sleep_for(kRootLockPoll);
  }
  return fd;
}

Result<fs::path> cache_folder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && fs::path(cache).is_absolute()) return fs::path(cache);
  if (const char* home = std::getenv("HOME"); home && fs::path(home).is_absolute()) return fs::path(home) / ".cache";
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir && fs::path(entry->pw_dir).is_absolute())
    return fs::path(entry->pw_dir) / ".cache";
  return Error{"找不到缓存文件夹（没有 XDG_CACHE_HOME，也没有 HOME）"};
}

}  // namespace

Result<fs::path> staging_root_path(std::string_view program_id) {
  auto cache = cache_folder();
  if (!cache) return std::move(cache).failure();
  return cache.value() / program_id / kStagingFolderName;
}

StagedBatch::~StagedBatch() { (void)platform::remove_beneath(root_.get(), name_); }

Result<std::shared_ptr<StagingRoot>> StagingRoot::open(std::string_view program_id) {
  auto path = staging_root_path(program_id);
  if (!path) return std::move(path).failure();
  const fs::path root = path.value();
  for (const fs::path& step : {root.parent_path().parent_path(), root.parent_path(), root})
    if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST)
      return Error{"建不了暂存文件夹 " + step.string() + "：" + system_error(errno)};
  auto parent = platform::LocalFolder::open(root.parent_path(), false);
  if (!parent) return std::move(parent).failure().with_context(root.parent_path().string());
  auto folder = parent.value().below(std::string(kStagingFolderName), false);
  if (!folder) return std::move(folder).failure();
  struct stat info {};
  if (::fstat(folder.value().fd(), &info) != 0) return Error{root.string() + "：" + system_error(errno)};
  if (info.st_uid != ::geteuid()) return Error{root.string() + " 不归本用户 → 不在这里暂存"};
  if ((info.st_mode & 077) != 0) {
    const platform::UniqueFd own = lockable(folder.value().fd(), ".");
    if (!own || ::fchmod(own.get(), 0700) != 0) return Error{root.string() + " 别的用户也能进，又改不了 → 不在这里暂存"};
  }
  std::shared_ptr<StagingRoot> staging(new StagingRoot(std::move(folder).value()));
  staging->remove_leftovers();
  return staging;
}

void StagingRoot::remove_leftovers() {
  auto guard = lock_root(folder_.fd());
  if (!guard) return;
  platform::UniqueFd listed = lockable(folder_.fd(), ".");
  DIR* listing = listed ? ::fdopendir(listed.get()) : nullptr;
  if (!listing) return;
  (void)listed.release();
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing))
    if (is_batch_name(entry->d_name)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  for (const std::string& name : names) {
    const platform::UniqueFd batch = lockable(folder_.fd(), name.c_str());
    if (batch && ::flock(batch.get(), LOCK_EX | LOCK_NB) == 0) (void)platform::remove_beneath(folder_.fd(), name);
  }
}

Status StagingRoot::check_room(std::uint64_t bytes) const {
  if (Status room = check_batch_room(folder_.fd(), 0, bytes); !room)
    return Error{room.error() + "（暂存在 " + folder_.path().string() + "）"};
  return {};
}

Result<std::shared_ptr<StagedBatch>> StagingRoot::make_batch(std::uint64_t unix_ms) {
  auto guard = lock_root(folder_.fd());
  if (!guard) return std::move(guard).failure();
  for (int i = 0; i < kBatchNameTries; ++i) {
    const std::string name = std::to_string(unix_ms + static_cast<std::uint64_t>(i));
    if (::mkdirat(folder_.fd(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return Error{system_error(errno)};
    }
    platform::UniqueFd lock = lockable(folder_.fd(), name.c_str());
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      (void)platform::remove_beneath(folder_.fd(), name);
      return Error{"锁不了批次文件夹：" + system_error(error)};
    }
    auto folder = folder_.below(name, false);
    platform::UniqueFd root(::fcntl(folder_.fd(), F_DUPFD_CLOEXEC, 0));
    if (!folder || !root) {
      (void)platform::remove_beneath(folder_.fd(), name);
      return Error{folder ? system_error(errno) : folder.error()};
    }
    return std::make_shared<StagedBatch>(std::move(root), name, std::move(folder).value(), std::move(lock));
  }
  return Error{"批次文件夹都已存在"};
}

void ListedBatches::keep(std::shared_ptr<const platform::LocalFolder> batch) {
  kept_.push_back(std::move(batch));
  seen_.reset();
}

void ListedBatches::sweep(platform::Clipboard& clipboard) {
  if (kept_.empty()) return;
  const std::uint32_t changes = clipboard.changes();
  if (seen_ == changes) return;
  seen_ = changes;
  const std::vector<std::string> listed = read_clipboard_file_paths(clipboard).value_or(std::vector<std::string>{});
  std::erase_if(kept_, [&](const std::shared_ptr<const platform::LocalFolder>& batch) {
    const std::string inside = batch->path().string() + "/";
    return std::none_of(listed.begin(), listed.end(), [&](const std::string& path) { return path.starts_with(inside); });
  });
}

}  // namespace desk_clip
