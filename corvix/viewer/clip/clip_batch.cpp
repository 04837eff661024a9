#include "clip/clip_batch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/log.h"

namespace corvix::viewer::clip {

namespace {

namespace log = zembrik::log;
using std::to_string;
constexpr const char* kBatchTarget = "corvix_lib::desk_view::session";

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

std::uint64_t size_beneath(const platform::LocalFolder& folder, const std::vector<std::string>& parts) {
  struct stat info {};
  if (::fstatat(folder.fd(), joined(parts, parts.size()).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode))
    return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

bool ClipBatches::start(const std::vector<desk_clip::ClipFileEntry>& entries, std::uint64_t unix_ms,
                        Clock::time_point now) {
  std::vector<std::vector<std::string>> parts;
  std::uint64_t listed = 0, folders = 0;
  for (const auto& entry : entries) {
    auto checked = desk_clip::received_name_parts(entry.rel_name);
    if (!checked) {
      log::warn(kBatchTarget, "[clip] 文件清单格式不对 → 忽略（两端版本不一致？）");
      return false;
    }
    parts.push_back(std::move(*checked));
    if (entry.is_dir) ++folders;
    else listed = listed > UINT64_MAX - entry.size ? UINT64_MAX : listed + entry.size;
  }
  if (!staging_) {
    log::warn(kBatchTarget, "[clip] 这一批不拉 → 没有可用的暂存文件夹");
    return false;
  }
  if (auto room = staging_->check_room(listed); !room) {
    const std::string notice = "被控端复制的文件这里放不下，没有接收 → " + room.error();
    log::warn(kBatchTarget, "[clip] " + notice);
    if (notice_) notice_(notice);
    return false;
  }
  auto made = staging_->make_batch(unix_ms);
  if (!made) {
    log::warn(kBatchTarget, "[clip] 建批次文件夹失败 → " + made.error());
    return false;
  }
  const auto folder = desk_clip::held_folder(made.value());
  ClipBatch batch{.folder = folder, .pending = {}, .top_level = {}, .current_top = {}, .current_request = 0,
                  .last_result = now};
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].is_dir) (void)folder->below(joined(parts[i], parts[i].size()), true);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].is_dir || parts[i].size() != 1) continue;
    if (folder->below(parts[i][0], false)) batch.top_level.push_back((folder->path() / parts[i][0]).string());
  }
  for (std::size_t i = entries.size(); i-- > 0;)
    if (!entries[i].is_dir)
      batch.pending.push_back({entries[i].source_path, parts[i], parts[i].size() == 1});
  batch.total = batch.pending.size();
  log::info(kBatchTarget, "[clip] 收到对端 " + to_string(entries.size()) + " 个条目（" + to_string(batch.total) +
                                " 个要拉、" + to_string(folders) + " 个目录）");
  if (batch.total == 0) {
    finished_.push_back({std::move(batch.top_level), 0, std::move(batch.folder)});
    return true;
  }
  if (current_) {
    log::warn(kBatchTarget, "[clip] 对端又发来一批（" + to_string(batch.total) +
                                  " 个条目）→ 上一批还没拉完，这一批排进队列，等上一批收尾后自动接上");
    queued_ = std::move(batch);
    return true;
  }
  current_ = std::move(batch);
  pull_next();
  return true;
}

void ClipBatches::pull_next() {
  ClipBatch& batch = *current_;
  batch.current_top.reset();
  batch.current_request = 0;
  if (batch.pending.empty()) return;
  ClipPullItem item = std::move(batch.pending.back());
  batch.pending.pop_back();
  if (item.top_level) batch.current_top = (batch.folder->path() / joined(item.parts, item.parts.size())).string();
  batch.current_request = next_request_++;
  send_(files::FilePullRequest{batch.current_request, std::move(item.remote_path), batch.folder, std::move(item.parts),
                               batch.landed});
}

void ClipBatches::on_result(const files::FilePullResult& result, Clock::time_point now) {
  if (!result.done) log::warn(kBatchTarget, "[clip] 拉取「" + result.name + "」失败 → " + result.error);
  // A late result of a batch that was cut short belongs to no batch now.
  if (!current_ || result.id == 0 || result.id != current_->current_request) return;
  ClipBatch& batch = *current_;
  batch.last_result = now;
  ++batch.done;
  if (result.done) {
    log::info(kBatchTarget, "[clip] 已收到 " + to_string(batch.done) + " / " + to_string(batch.total) + " → " +
                                  result.local_path);
    if (batch.current_top) batch.top_level.push_back(*batch.current_top);
    const std::filesystem::path relative = std::filesystem::path(result.local_path).lexically_relative(batch.folder->path());
    std::vector<std::string> parts;
    for (const auto& part : relative) parts.push_back(part.string());
    batch.landed += size_beneath(*batch.folder, parts);
  }
  if (batch.done < batch.total) pull_next();
  else finish_start_queued(now);
}

void ClipBatches::tick(Clock::time_point now, bool receiving) {
  if (!current_) return;
  if (receiving) current_->last_result = now;  // a file still arriving holds the batch open
  if (now - current_->last_result <= kBatchIdleLimit) return;
  log::warn(kBatchTarget, "[clip] 这一批 " + to_string(kBatchIdleLimit.count()) + " 秒没有进展（" +
                                to_string(current_->done) + "/" + to_string(current_->total) + "，已到手 " +
                                to_string(current_->top_level.size()) + " 个）→ 先把到手的写进剪贴板，槽腾出来给下一批");
  finish_start_queued(now);
}

void ClipBatches::finish_start_queued(Clock::time_point now) {
  if (current_) finished_.push_back({std::move(current_->top_level), current_->total, std::move(current_->folder)});
  current_.reset();
  if (!queued_) return;
  log::info(kBatchTarget, "[clip] 上一批已收尾 → 接上排队的那批（" + to_string(queued_->total) + " 个条目）");
  current_ = std::move(queued_);
  queued_.reset();
  current_->last_result = now;
  pull_next();
}

}  // namespace corvix::viewer::clip
