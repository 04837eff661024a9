#include "clip/file_puller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "desk_clip/batch_room.h"
#include "desk_clip/clip_entries.h"
#include "desk_clip/clipboard_access.h"
#include "platform/files.h"

namespace quenlo::clip {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kRefusedForRoom = "剪贴板：控制端复制的文件这里放不下，这一批不拉 → ";
std::uint64_t unix_ms_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

std::size_t items_inside(int folder) {
  const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return 0;
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd/" + std::to_string(copy), error), end; !error && it != end;
       it.increment(error))
    ++count;
  ::close(copy);
  return count;
}

std::uint64_t landed_size(int folder, const std::vector<std::string>& parts) {
  struct stat info {};
  if (::fstatat(folder, joined(parts, parts.size()).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
    return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

bool stands_beneath(int folder, const std::vector<std::string>& parts) {
  struct stat info {};
  return ::fstatat(folder, joined(parts, parts.size()).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

std::uint64_t listed_bytes(const ClipBatch& batch) {
  std::uint64_t listed = 0;
  for (const auto& entry : batch)
    if (!entry.is_dir) listed = listed > UINT64_MAX - entry.size ? UINT64_MAX : listed + entry.size;
  return listed;
}

class BatchPull {
 public:
  BatchPull(PullContext& context, std::shared_ptr<desk_clip::StagedBatch> staged)
      : c_(context), staged_(std::move(staged)), folder_(staged_->folder()) {}

  void run(const ClipBatch& batch) {
    std::vector<std::vector<std::string>> parts;
    for (const auto& entry : batch)
      parts.push_back(desk_clip::received_name_parts(entry.rel_name).value_or(std::vector<std::string>{}));
    for (std::size_t i = 0; i < batch.size(); ++i)
      if (batch[i].is_dir && !parts[i].empty()) (void)folder_.below(joined(parts[i], parts[i].size()), true);
    std::vector<std::string> clipboard_paths;
    for (std::size_t i = 0; i < batch.size(); ++i)
      if (batch[i].is_dir && parts[i].size() == 1 && stands_beneath(folder_.fd(), parts[i]))
        clipboard_paths.push_back(local_path(parts[i]).string());
    std::size_t missed = 0;
    std::uint64_t landed = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (batch[i].is_dir || parts[i].empty()) continue;
      // The peer's sizes are its word: what landed counts against the quota.
      if (auto room = desk_clip::check_batch_room(folder_.fd(), landed, batch[i].size); !room) {
        c_.log("剪贴板：这一批到此为止 → " + room.error());
        break;
      }
      const Outcome outcome = pull(batch[i], parts[i]);
      landed += landed_size(folder_.fd(), parts[i]);
      if (outcome == Outcome::given_up) return;
      if (outcome == Outcome::missing) {
        ++missed;
        c_.log("剪贴板：「" + batch[i].rel_name + "」没拉到（对端拒绝了或中途失败）→ 不计入剪贴板");
      } else if (parts[i].size() == 1) {
        clipboard_paths.push_back(local_path(parts[i]).string());
      }
    }
    if (clipboard_paths.empty()) {
      c_.log("剪贴板：这一批没有一个顶层条目真的落盘（漏了 " + std::to_string(missed) + " 个）→ 不写 CF_HDROP");
      return;
    }
    auto written = c_.clipboard.call<zembrik::Status>(
        [clipboard_paths, held = desk_clip::held_folder(staged_), &worker = c_.clipboard](platform::Clipboard& clipboard) {
          zembrik::Status status = desk_clip::clipboard_write_file_list(clipboard, clipboard_paths);
          if (status) worker.keep_while_listed(held);
          return status;
        });
    std::string failure = std::holds_alternative<std::string>(written) ? std::get<std::string>(written) : "";
    if (auto* status = std::get_if<zembrik::Status>(&written); status && !*status) failure = status->error();
    if (!failure.empty()) {
      c_.log("剪贴板：写 CF_HDROP **失败** → " + failure);
      return;
    }
    c_.echo_files.set(clipboard_paths);
    c_.log("剪贴板：收到对端 " + std::to_string(clipboard_paths.size()) + " 个条目 → 已写入本机 CF_HDROP（" +
           folder_.path().string() + "）" + (missed ? "\n（另有 " + std::to_string(missed) + " 个没拉到）" : ""));
  }

 private:
  enum class Outcome { arrived, missing, given_up };

  std::filesystem::path local_path(const std::vector<std::string>& parts) const {
    return folder_.path() / joined(parts, parts.size());
  }

  bool wait_step(Clock::time_point start) const {
    if (c_.stopping || Clock::now() - start > c_.times.limit) return false;
    std::this_thread::sleep_for(c_.times.poll);
    return true;
  }

  Outcome pull(const desk_clip::ClipFileEntry& entry, const std::vector<std::string>& parts) {
    const std::vector<std::string> parents(parts.begin(), parts.end() - 1);
    if (!parents.empty()) (void)folder_.below(joined(parents, parents.size()), true);
    const auto start = Clock::now();
    while (!c_.files || !c_.files->request_file_pull(entry.source_path, local_path(parts))) {
      if (!wait_step(start)) {
        if (!c_.stopping)
          c_.log("剪贴板：拉取「" + entry.rel_name + "」超时，这一批放弃（已到 " +
                 std::to_string(items_inside(folder_.fd())) + " 个）");
        return Outcome::given_up;
      }
    }
    // The file channel gives up a pull or receive that stops progressing; one
    // that still progresses is waited for however long it takes.
    while (c_.files->file_inbound_busy_count() != 0) {
      if (c_.stopping) return Outcome::given_up;
      std::this_thread::sleep_for(c_.times.poll);
    }
    return stands_beneath(folder_.fd(), parts) ? Outcome::arrived : Outcome::missing;
  }

  PullContext& c_;
  std::shared_ptr<desk_clip::StagedBatch> staged_;  // removed with the last holder
  const platform::LocalFolder& folder_;
};

}  // namespace

void clip_file_pull_loop(PullContext context) {
  while (auto batch = context.queue.take()) {
    if (context.stopping) break;
    if (!context.staging) {
      context.log("剪贴板：这一批不拉 → 没有可用的暂存文件夹");
      continue;
    }
    if (auto room = context.staging->check_room(listed_bytes(*batch)); !room) {
      context.log(std::string(kRefusedForRoom) + room.error());
      continue;
    }
    auto staged = context.staging->make_batch(unix_ms_now());
    if (!staged) {
      context.log("剪贴板：建批次文件夹失败 → " + staged.error());
      continue;
    }
    BatchPull(context, std::move(staged).value()).run(*batch);
  }
  context.queue.end_consumer();
}

}  // namespace quenlo::clip
