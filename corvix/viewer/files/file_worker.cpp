#include "files/file_worker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "base/unicode_text.h"
#include "desk_clip/batch_room.h"
#include "desk_clip/clip_entries.h"
#include "desk_clip/staged_batches.h"
#include "desk_protocol/channel_frame.h"
#include "desk_protocol/file_frames.h"
#include "platform/peer_names.h"

namespace corvix::viewer::files {

namespace {

namespace log = zembrik::log;
namespace dp = desk_protocol;
using dp::FileFrameType;
using std::to_string;

constexpr std::uint64_t kLargestWindow = 16;
constexpr auto kMetaRepeat = std::chrono::milliseconds(800);
constexpr auto kAckRepeat = std::chrono::milliseconds(800);
constexpr auto kProgressLog = std::chrono::seconds(2);

std::uint64_t clamp_window(std::uint64_t window) { return std::clamp<std::uint64_t>(window, 1, kLargestWindow); }

std::chrono::milliseconds retransmit_delay(std::uint32_t rounds) {
  return std::chrono::milliseconds(400) * (1 << std::min<std::uint32_t>(rounds, 4));
}

std::uint64_t percent(std::uint64_t part, std::uint64_t whole) { return part * 100 / std::max<std::uint64_t>(whole, 1); }

std::string too_large(std::uint64_t size) {
  return "文件 " + to_string(size) + " 字节，超过上限 " + to_string(dp::kLargestFile);
}

std::string final_component(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return zembrik::decode_utf8_lossy(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

}  // namespace

std::filesystem::path FilePullRequest::local_path() const {
  return batch ? batch->path() / joined(parts, parts.size()) : std::filesystem::path();
}

FileTransferWorker::FileTransferWorker(FileCells& cells, ResultSink results, Now now)
    : cells_(cells), results_(std::move(results)), now_(std::move(now)) {}

void FileTransferWorker::queue(FileFrameType type, std::string_view payload) {
  auto frame = dp::encode_channel_frame(static_cast<std::uint8_t>(type),
                                        {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
  if (frame) outbox_.emplace_back(frame.value().begin(), frame.value().end());
}

void FileTransferWorker::result_failed(const std::optional<FilePullRequest>& pull, std::string name, std::string error) {
  if (results_) results_(FilePullResult{pull ? pull->id : 0, false, {}, std::move(name), std::move(error)});
}

bool FileTransferWorker::accept_pull(FilePullRequest request) {
  if (receive_ || pending_) return false;
  pending_ = PendingPull{std::move(request), now_(), false};
  return true;
}

void FileTransferWorker::handle_frame(std::uint8_t type, std::string_view payload) {
  switch (static_cast<FileFrameType>(type)) {
    case FileFrameType::request: return handle_request(payload);
    case FileFrameType::meta: return handle_meta(payload);
    case FileFrameType::chunk: return handle_chunk(payload);
    case FileFrameType::ack: return handle_ack(payload);
    case FileFrameType::done: return handle_done(payload);
    case FileFrameType::error: return handle_error(payload);
    case FileFrameType::listing: break;
  }
  log::warn(kFileTarget, "[file] 未知消息 type=" + to_string(type) + " → 忽略");
}

// ---- requests

void FileTransferWorker::handle_request(std::string_view payload) {
  if (!zembrik::is_utf8(payload)) return queue_error("请求不是 UTF-8");
  const auto fields = dp::split_tabs(payload);
  const std::string_view verb = fields[0];
  if (verb == "LIST") return queue_error("控制端不支持 LIST");
  if (verb == "PUT") return handle_put(fields);
  if (verb == "GET") {
    ++cells_.peer_file_gets;
    return handle_get(fields.size() > 1 ? fields[1] : std::string_view());
  }
  queue_error("未知请求：" + std::string(verb));
}

void FileTransferWorker::handle_get(std::string_view path_text) {
  if (path_text.empty()) return queue_error("GET 没给路径");
  const std::string path(path_text);
  if (send_) {
    log::warn(kFileTarget, "[file] 对端要「" + path + "」，但本机正在**发**另一个文件 → 顶回（发方向一次只能一个）");
    return queue_error("正在发另一个文件，一次只能发一个");
  }
  // Only what the last pushed file list named, and only while it stands.
  if (!cells_.offered_files.contains(path)) return queue_error("不是本机剪贴板提供的文件：" + path);
  struct stat info {};
  if (!platform::check_path(path) || ::stat(path.c_str(), &info) != 0)
    return queue_error("读不了 " + path + ": " + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return queue_error("这是一个目录");
  if (static_cast<std::uint64_t>(info.st_size) > dp::kLargestFile)
    return queue_error(too_large(static_cast<std::uint64_t>(info.st_size)));
  auto file = platform::ReadableFile::open(path);
  if (!file) return queue_error("打不开 " + path + ": " + file.error());
  const std::uint64_t size = file.value().size();
  if (size > dp::kLargestFile) return queue_error(too_large(size));

  const Clock::time_point now = now_();
  SendTransfer send{.name = final_component(path), .meta = {}, .acknowledged = {}, .file = std::move(file).value()};
  send.size = size;
  send.chunks = dp::chunk_count(size);
  send.acknowledged.assign(send.chunks, false);
  send.id = next_id_++;
  send.meta = dp::meta_text(send.id, send.name, size);
  send.last_progress = send.last_meta = send.last_advance = now;
  log::info(kFileTarget, "[file] 对端要「" + send.name + "」" + to_string(size) + " 字节/" + to_string(send.chunks) +
                             " 片（id=" + to_string(send.id) + "）");
  send_.emplace(std::move(send));
  queue(FileFrameType::meta, send_->meta);
  pump_send_window();
}

void FileTransferWorker::handle_put(const std::vector<std::string_view>& fields) {
  const std::string directory(fields.size() > 1 ? fields[1] : std::string_view());
  const std::string name(fields.size() > 2 ? fields[2] : std::string_view());
  if (directory.empty() || name.empty()) return queue_error("PUT 缺目录或文件名");
  const std::string_view size_field = fields.size() > 3 ? fields[3] : std::string_view();
  const auto parsed_size = dp::parse_decimal(size_field);
  if (!parsed_size) return queue_error(dp::bad_put_size_text(size_field));
  const std::uint64_t size = *parsed_size;
  if (receive_ || pending_) {
    log::warn(kFileTarget, "[file] 对端要推「" + name + "」，但本机正在收另一个文件 → 顶回（收方向一次只能一个）");
    return queue_error("正在收另一个文件，一次只能收一个");
  }
  if (size > dp::kLargestFile) return queue_error(too_large(size));
  // Only into a folder below the clipboard folder, reached without links.
  auto root = desk_clip::staging_root_path(kViewerProgramId);
  const std::string root_text = root ? root.value().string() + "/" : std::string();
  const auto below = directory.starts_with(root_text) && root ? desk_clip::received_name_parts(directory.substr(root_text.size()))
                                                              : std::nullopt;
  if (!below) return queue_error("只能推到剪贴板文件夹里：" + directory);
  auto base = platform::LocalFolder::open(root.value(), true);
  auto folder = base ? base.value().below(joined(*below, below->size()), true) : std::move(base);
  if (!folder) return queue_error("建不了目录 " + directory + ": " + folder.error());
  const std::string file_name = final_component(name);
  if (!platform::is_safe_peer_name(file_name)) return queue_error("文件名不合法");
  if (auto room = desk_clip::check_batch_room(folder.value().fd(), 0, size); !room) return queue_error(room.error());
  auto staging = desk_clip::StagingFile::create(std::move(folder).value(), file_name, desk_clip::AtTarget::replace);
  if (!staging) return queue_error("建不了临时文件：" + staging.error());
  const Clock::time_point now = now_();
  const std::uint64_t chunks = dp::chunk_count(size);
  ReceiveTransfer receive{.pull = std::nullopt,
                          .name = file_name,
                          .final_path = staging.value().target_path(),
                          .staging = std::move(staging).value(),
                          .received = std::vector<bool>(chunks, false)};
  receive.size = size;
  receive.chunks = chunks;
  receive.id = next_id_++;
  receive.last_ack = receive.started = receive.last_new_chunk = receive.last_progress_log = now;
  receive_.emplace(std::move(receive));
  queue(FileFrameType::meta, dp::meta_text(receive_->id, file_name, size));
  queue_file_ack();
}

// ---- sending

void FileTransferWorker::pump_send_window() {
  SendTransfer& send = *send_;
  while (send.next < send.chunks && send.next < send.base + clamp_window(send.window)) queue_file_chunk(send.next++);
}

void FileTransferWorker::queue_file_chunk(std::uint64_t index) {
  SendTransfer& send = *send_;
  const std::uint64_t length = dp::chunk_length(send.size, index);
  std::string payload;
  payload.reserve(4 + length);
  dp::put_u32(payload, static_cast<std::uint32_t>(index));
  auto read = send.file.read_at(index * dp::kChunkSize, length, payload);
  // A chunk goes out whole or not at all: a file that shrank is not padded.
  if (read && payload.size() != 4 + length) read = zembrik::Error{"文件变短了"};
  if (!read) {
    log::warn(kFileTarget, "[file] 读第 " + to_string(index) + " 片失败 → " + read.error());
    return;
  }
  queue(FileFrameType::chunk, payload);
}

void FileTransferWorker::handle_ack(std::string_view payload) {
  if (!send_ || payload.size() < 8) return;
  SendTransfer& send = *send_;
  const std::uint64_t base = dp::get_u32(payload);
  const std::uint32_t map = dp::get_u32(payload.substr(4));
  for (std::uint64_t i = 0; i < std::min(base, send.chunks); ++i) send.acknowledged[i] = true;
  for (std::uint64_t k = 0; k < dp::kAckBits; ++k)
    if (base + k < send.chunks && (map >> k) & 1U) send.acknowledged[base + k] = true;
  if (send.base < send.chunks && send.acknowledged[send.base]) {
    while (send.base < send.chunks && send.acknowledged[send.base]) ++send.base;
    send.progressed = true;
    send.last_progress = send.last_advance = now_();
    send.timeout_rounds = 0;
    send.window = std::min(send.window + 1, kLargestWindow);
  }
  pump_send_window();
  if (send.base >= send.chunks) {
    log::info(kFileTarget, "[file] 「" + send.name + "」全部确认（" + to_string(send.chunks) + " 片，重发 " +
                               to_string(send.resent) + "）");
    send_.reset();
  }
}

void FileTransferWorker::handle_done(std::string_view payload) {
  if (payload.size() < 4) return;
  log::info(kFileTarget, "[file] 对端确认收全");
  // A late or repeated Done of an earlier transfer leaves this one running.
  if (!send_ || send_->id != dp::get_u32(payload)) return;
  log::info(kFileTarget, "[file] 「" + send_->name + "」发送任务收尾（" + to_string(send_->chunks) + " 片，重发 " +
                             to_string(send_->resent) + "）");
  send_.reset();
}

void FileTransferWorker::handle_error(std::string_view payload) {
  const std::string text = zembrik::decode_utf8_lossy(payload);
  log::warn(kFileTarget, "[file] 对端报错 → " + text);
  // Only a GET that went out can have been answered.
  if (pending_ && pending_->sent) {
    const std::string remote = pending_->request.remote_path;
    std::optional<FilePullRequest> request = std::move(pending_->request);
    pending_.reset();
    result_failed(request, remote, text);
  }
  if (send_) {
    log::warn(kFileTarget, "[file] 「" + send_->name + "」发送任务因对端报错收尾（重发 " + to_string(send_->resent) + " 片）");
    send_.reset();
  }
}

void FileTransferWorker::send_tick(Clock::time_point now) {
  if (!send_) return;
  SendTransfer& send = *send_;
  if (send.base >= send.chunks) {
    log::info(kFileTarget, "[file] 「" + send.name + "」发送完成（" + to_string(send.chunks) + " 片，重发 " +
                               to_string(send.resent) + "）");
    send_.reset();
    return;
  }
  if (now - send.last_advance > kFileStallLimit) {
    log::warn(kFileTarget, "[file] 「" + send.name + "」放弃（" + to_string(kFileStallLimit.count()) + " 秒毫无进展）");
    send_.reset();
    return;
  }
  if (!send.progressed && now - send.last_meta >= kMetaRepeat) {
    queue(FileFrameType::meta, send.meta);
    send.last_meta = now;
  }
  if (now - send.last_progress < retransmit_delay(send.timeout_rounds)) return;
  const std::uint64_t end = std::min(send.chunks, send.base + clamp_window(send.window));
  for (std::uint64_t i = send.base; i < end; ++i) {
    if (send.acknowledged[i]) continue;
    ++send.resent;
    queue_file_chunk(i);
  }
  send.window = std::max<std::uint64_t>(send.window / 2, 1);
  if (send.timeout_rounds < UINT32_MAX) ++send.timeout_rounds;
  send.last_progress = now;
}

// ---- receiving

void FileTransferWorker::pull_tick(Clock::time_point now) {
  if (!pending_) return;
  if (!pending_->sent) {
    queue(FileFrameType::request, "GET\t" + pending_->request.remote_path);
    pending_->sent = true;
    pending_->time = now;
  } else if (now - pending_->time > kFileStallLimit) {
    std::optional<FilePullRequest> request = std::move(pending_->request);
    pending_.reset();
    result_failed(request, request->remote_path, "对端一直没回应（文件可能已不存在）");
  }
}

void FileTransferWorker::handle_meta(std::string_view payload) {
  const auto meta = dp::parse_meta(payload);
  if (!meta.fields || !pending_ || !pending_->sent) return;
  if (receive_) {
    log::warn(kFileTarget, "[file] 「" + meta.fields->name + "」的 META 到了，但本机正在收另一个文件 → 先挂起");
    return;
  }
  std::optional<FilePullRequest> request = std::move(pending_->request);
  pending_.reset();
  const std::string remote = request->remote_path;
  const std::uint64_t size = meta.fields->size;
  auto fail = [&](const std::string& text) {
    queue_error(text);
    result_failed(request, remote, text);
  };
  if (size > dp::kLargestFile) return fail(too_large(size));
  if (!request->batch || request->parts.empty() || !platform::is_safe_peer_name(request->parts.back()))
    return fail("文件名不合法");
  // The batch folder is ours (made exclusively in the private folder); below
  // it every component is reached without following a link.
  auto folder = request->parts.size() == 1
                    ? platform::LocalFolder::open(request->batch->path(), false)
                    : request->batch->below(joined(request->parts, request->parts.size() - 1), true);
  if (!folder) return fail("建不了目录：" + folder.error());
  if (auto room = desk_clip::check_batch_room(folder.value().fd(), request->landed, size); !room) return fail(room.error());
  auto staging = desk_clip::StagingFile::create(std::move(folder).value(), request->parts.back(), desk_clip::AtTarget::replace);
  if (!staging) return fail("建不了临时文件：" + staging.error());

  const Clock::time_point now = now_();
  const std::uint64_t chunks = dp::chunk_count(size);
  // The Done at the end names the sender's transfer, from its Meta.
  const std::uint32_t id = meta.fields->id ? *meta.fields->id : next_id_;
  ++next_id_;
  ReceiveTransfer receive{.pull = std::move(request),
                          .name = meta.fields->name,
                          .final_path = staging.value().target_path(),
                          .staging = std::move(staging).value(),
                          .received = std::vector<bool>(chunks, false)};
  receive.size = size;
  receive.chunks = chunks;
  receive.id = id;
  receive.last_ack = receive.started = receive.last_new_chunk = receive.last_progress_log = now;
  log::info(kFileTarget, "[file] 开始接收「" + receive.name + "」" + to_string(size) + " 字节/" + to_string(chunks) +
                             " 片（槽 id=" + to_string(id) + "）→ " + receive.final_path);
  receive_.emplace(std::move(receive));
  queue_file_ack();
}

void FileTransferWorker::queue_file_ack() {
  const ReceiveTransfer& receive = *receive_;
  std::uint32_t map = 0;
  for (std::uint64_t k = 0; k < dp::kAckBits; ++k)
    if (receive.base + k < receive.chunks && receive.received[receive.base + k]) map |= 1U << k;
  queue(FileFrameType::ack, dp::ack_payload(static_cast<std::uint32_t>(receive.base), map));
}

void FileTransferWorker::handle_chunk(std::string_view payload) {
  if (payload.size() < 4 || !receive_) return;
  ReceiveTransfer& receive = *receive_;
  const std::uint64_t seq = dp::get_u32(payload);
  const std::string_view data = payload.substr(4);
  if (seq >= receive.chunks) {
    log::warn(kFileTarget, "[file] 收到越界分片 seq=" + to_string(seq) + "（本批共 " + to_string(receive.chunks) +
                               " 片）→ 丢弃但仍回 ACK");
    return queue_file_ack();
  }
  receive.last_ack = now_();
  if (!receive.received[seq]) {
    // Only a chunk of exactly its length is written; the Ack leaves any
    // other missing, so the sender sends it again.
    if (data.size() != dp::chunk_length(receive.size, seq)) return queue_file_ack();
    if (auto written = receive.staging.write_at(seq * dp::kChunkSize, data); !written) {
      log::warn(kFileTarget, "[file] 写第 " + to_string(seq) + " 片失败 → " + written.error());
      return;
    }
    const std::uint64_t base_before = receive.base;
    receive.received[seq] = true;
    ++receive.count;
    receive.last_new_chunk = receive.last_ack;
    if (receive.count % 32 == 0)
      log::info(kFileTarget, "[file] 接收中「" + receive.name + "」" + to_string(percent(receive.count, receive.chunks)) +
                                 "% （" + to_string(receive.count) + "/" + to_string(receive.chunks) + " 片，窗口 base=" +
                                 to_string(base_before) + "）");
  }
  while (receive.base < receive.chunks && receive.received[receive.base]) ++receive.base;
  queue_file_ack();
  if (receive.count >= receive.chunks) complete_receive(false);
}

void FileTransferWorker::complete_receive(bool without_chunks) {
  ReceiveTransfer& receive = *receive_;
  auto landed = receive.staging.complete(receive.size);
  if (landed) {
    log::info(kFileTarget, without_chunks ? "[file] 收全「" + receive.name + "」（" + to_string(receive.size) +
                                                " 字节，0 片无需传输）→ " + landed.value()
                                          : "[file] 收全「" + receive.name + "」→ " + landed.value());
    if (results_) results_(FilePullResult{receive.pull ? receive.pull->id : 0, true, landed.value(), {}, {}});
    queue(FileFrameType::done, [&] {
      std::string id;
      dp::put_u32(id, receive.id);
      return id;
    }());
  } else {
    // Not saved is not done: the sender hears the failure, not a Done.
    const std::string text = "落盘失败：" + landed.error();
    log::warn(kFileTarget, "[file] 「" + receive.name + "」" + text + "（临时文件留在 " + receive.staging.path() + "）");
    result_failed(receive.pull, receive.name, text);
    queue_error(text);
  }
  receive_.reset();
}

void FileTransferWorker::receive_tick(Clock::time_point now) {
  if (!receive_) return;
  ReceiveTransfer& receive = *receive_;
  if (receive.count >= receive.chunks) return complete_receive(true);
  // A receive that still gets new chunks goes on however long it takes.
  if (now - receive.last_new_chunk > kFileStallLimit) {
    std::optional<FilePullRequest> pull = std::move(receive.pull);
    const std::string text = to_string(kFileStallLimit.count()) + " 秒没收到任何分片（已收 " + to_string(receive.count) +
                             "/" + to_string(receive.chunks) + "）";
    const std::string path = receive.final_path;
    receive_.reset();
    return result_failed(pull, path, text);
  }
  if (now - receive.last_ack >= kAckRepeat) {
    receive.last_ack = now;
    queue_file_ack();
  }
  if (now - receive.last_progress_log >= kProgressLog) {
    receive.last_progress_log = now;
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - receive.last_new_chunk);
    log::info(kFileTarget, "[file] 接收中「" + receive.name + "」" + to_string(percent(receive.count, receive.chunks)) +
                               "% （" + to_string(receive.count) + "/" + to_string(receive.chunks) + " 片，base=" +
                               to_string(receive.base) + "）" +
                               (idle >= kProgressLog ? "｜ " + to_string(idle.count()) + "s 没有新分片" : ""));
  }
}

void FileTransferWorker::tick() {
  const Clock::time_point now = now_();
  pull_tick(now);
  receive_tick(now);
  send_tick(now);
}

void FileTransferWorker::fail_all(std::string_view text) {
  if (pending_) {
    std::optional<FilePullRequest> request = std::move(pending_->request);
    pending_.reset();
    result_failed(request, request->remote_path, std::string(text));
  }
  if (receive_) {
    std::optional<FilePullRequest> pull = std::move(receive_->pull);
    const std::string name = receive_->name;
    receive_.reset();
    result_failed(pull, name, std::string(text));
  }
  send_.reset();
}

}  // namespace corvix::viewer::files
