#include "files/file_transfer.h"

#include <algorithm>

#include "base/unicode_text.h"
#include "support/log_line.h"

namespace quenlo::files {

namespace {

using support::log_line;
using std::to_string;

std::uint64_t effective_window(std::uint64_t window) { return std::clamp<std::uint64_t>(window, 1, kLargestWindow); }

std::chrono::milliseconds retransmit_delay(std::uint32_t backoff) {
  return std::chrono::milliseconds(400) * (1 << std::min<std::uint32_t>(backoff, 4));
}

long long millis_since(Clock::time_point start, Clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
}

std::uint64_t percent(std::uint64_t part, std::uint64_t whole) { return part * 100 / std::max<std::uint64_t>(whole, 1); }

constexpr std::chrono::milliseconds kMetaRepeat{800};
constexpr std::chrono::milliseconds kKeepAliveAck{800};
constexpr std::chrono::milliseconds kProgressLines{1500};
constexpr std::uint32_t kMaxBackoff = 31;
constexpr std::uint64_t kLogFirstBadLengths = 3;
constexpr std::uint64_t kLogEveryBadLength = 100;

}  // namespace

FileChannelShared::FileChannelShared(FileChannelLinks links) : links_(std::move(links)), progress_stamp_(links_.now()) {}

void FileChannelShared::handle_frame(std::uint8_t type, std::string_view payload) {
  switch (static_cast<desk_protocol::FileFrameType>(type)) {
    case desk_protocol::FileFrameType::meta: handle_meta(payload); return;
    case desk_protocol::FileFrameType::chunk:
      if (payload.size() >= 4) handle_chunk(payload);
      return;
    case desk_protocol::FileFrameType::ack:
      if (payload.size() >= 8) handle_ack(payload);
      return;
    case desk_protocol::FileFrameType::done:
      if (payload.size() >= 4) handle_done(payload);
      return;
    case desk_protocol::FileFrameType::error: handle_peer_error(payload); return;
    case desk_protocol::FileFrameType::request:  // the request handlers' business
    case desk_protocol::FileFrameType::listing: break;
  }
  log_line("文件传输：未知消息 type=" + to_string(type) + " → 忽略");
}

// ---- sending

bool FileChannelShared::sending() {
  const std::lock_guard lock(send_mutex_);
  return send_.has_value();
}

void FileChannelShared::begin_send(std::string name, platform::ReadableFile file, std::uint64_t size) {
  const Clock::time_point now = links_.now();
  const std::uint32_t id = ++ids_;
  const std::uint64_t chunks = desk_protocol::chunk_count(size);
  FileSendState state{.name = std::move(name),
                      .meta = {},
                      .acknowledged = std::vector<std::uint8_t>(chunks, 0),
                      .retransmit_stamp = now,
                      .meta_stamp = now,
                      .progress_stamp = now,
                      .start = now,
                      .file = std::move(file),
                      .size = size,
                      .chunks = chunks,
                      .id = id};
  state.meta = desk_protocol::meta_text(id, state.name, size);
  log_line("文件传输：开始下发「" + state.name + "」" + to_string(size) + " 字节/" + to_string(chunks) + " 片（id=" +
           to_string(id) + "）");
  const std::lock_guard lock(send_mutex_);
  send_.emplace(std::move(state));
  links_.send(desk_protocol::FileFrameType::meta, send_->meta);
  pump_send_window(*send_);
}

void FileChannelShared::pump_send_window(FileSendState& send) {
  while (send.next < send.chunks && send.next < send.base + effective_window(send.window)) send_chunk(send, send.next++);
}

void FileChannelShared::send_chunk(FileSendState& send, std::uint64_t index) {
  const std::uint64_t length = desk_protocol::chunk_length(send.size, index);
  std::string payload;
  payload.reserve(4 + length);
  desk_protocol::put_u32(payload, static_cast<std::uint32_t>(index));
  auto read = send.file.read_at(index * desk_protocol::kChunkSize, length, payload);
  if (read && payload.size() != 4 + length) read = zembrik::Error{"文件变短了"};
  if (!read) {
    log_line("文件传输：读第 " + to_string(index) + " 片失败 → " + read.error());
    return;
  }
  send.bytes_sent += length;
  links_.send(desk_protocol::FileFrameType::chunk, std::move(payload));
}

void FileChannelShared::handle_ack(std::string_view payload) {
  const std::uint64_t base = desk_protocol::get_u32(payload);
  const std::uint32_t bitmap = desk_protocol::get_u32(payload.substr(4));
  const std::lock_guard lock(send_mutex_);
  if (!send_) return;
  FileSendState& send = *send_;
  std::fill(send.acknowledged.begin(), send.acknowledged.begin() + static_cast<std::ptrdiff_t>(std::min(base, send.chunks)), 1);
  for (std::uint64_t j = 0; j < desk_protocol::kAckBits; ++j)
    if (base + j < send.chunks && (bitmap >> j) & 1U) send.acknowledged[base + j] = 1;
  if (send.base < send.chunks && send.acknowledged[send.base]) {
    while (send.base < send.chunks && send.acknowledged[send.base]) ++send.base;
    send.retransmit_stamp = send.progress_stamp = links_.now();
    send.progress_seen = true;
    send.backoff = 0;
    send.window = std::min(send.window + 1, kLargestWindow);
  }
  pump_send_window(send);
  if (send.base >= send.chunks) {
    log_line("文件传输：「" + send.name + "」全部确认（id=" + to_string(send.id) + "，" + to_string(send.size) + " 字节/" +
             to_string(send.chunks) + " 片，" + to_string(millis_since(send.start, links_.now())) + "ms，实发 " +
             to_string(send.bytes_sent) + " 字节，重发 " + to_string(send.resent) + " 片）");
    send_.reset();
  }
}

void FileChannelShared::handle_done(std::string_view payload) {
  const std::uint32_t id = desk_protocol::get_u32(payload);
  log_line("文件传输：对端确认收全（id=" + to_string(id) + "）");
  const std::lock_guard lock(send_mutex_);
  // A late or repeated Done of an earlier transfer leaves this one running.
  if (!send_ || send_->id != id) return;
  log_line("文件传输：「" + send_->name + "」发送任务收尾（" + to_string(send_->size) + " 字节/" + to_string(send_->chunks) +
           " 片，实发 " + to_string(send_->bytes_sent) + " 字节，重发 " + to_string(send_->resent) + " 片）");
  send_.reset();
}

void FileChannelShared::handle_peer_error(std::string_view payload) {
  log_line("文件传输：对端报错 → " + zembrik::decode_utf8_lossy(payload));
  {
    const std::lock_guard lock(pull_mutex_);
    if (pull_) {
      log_line("文件传输：拉取「" + pull_->remote_path + "」失败，槽已释放");
      pull_.reset();
    }
  }
  const std::lock_guard lock(send_mutex_);
  if (send_) {
    log_line("文件传输：「" + send_->name + "」发送任务因对端报错收尾（重发 " + to_string(send_->resent) + " 片）");
    send_.reset();
  }
}

void FileChannelShared::send_step(Clock::time_point now, bool progress_lines) {
  const std::lock_guard lock(send_mutex_);
  if (!send_) return;
  FileSendState& send = *send_;
  if (send.base >= send.chunks) {
    log_line("文件传输：「" + send.name + "」窗口走完（" + to_string(send.size) + " 字节/" + to_string(send.chunks) + " 片，" +
             to_string(millis_since(send.start, now)) + "ms，重发 " + to_string(send.resent) + " 片）");
    send_.reset();
    return;
  }
  if (now - send.progress_stamp > kStallLimit) {
    log_line("文件传输：「" + send.name + "」放弃（" + to_string(kStallLimit.count()) + " 秒毫无进展，已发 " +
             to_string(send.base) + "/" + to_string(send.chunks) + " 片，重发 " + to_string(send.resent) +
             "）—— 对端多半是中途断了；槽已释放");
    send_.reset();
    return;
  }
  if (!send.progress_seen && now - send.meta_stamp >= kMetaRepeat) {
    links_.send(desk_protocol::FileFrameType::meta, send.meta);
    send.meta_stamp = now;
  }
  if (now - send.retransmit_stamp >= retransmit_delay(send.backoff)) {
    const std::uint64_t end = std::min(send.chunks, send.base + effective_window(send.window));
    for (std::uint64_t i = send.base; i < end; ++i) {
      if (send.acknowledged[i]) continue;
      ++send.resent;
      send_chunk(send, i);
    }
    send.window = std::max<std::uint64_t>(send.window / 2, 1);
    send.backoff = std::min(send.backoff + 1, kMaxBackoff);
    send.retransmit_stamp = now;
  }
  if (progress_lines)
    log_line("文件传输：发送中 " + to_string(percent(send.base, send.chunks)) + "% （" + to_string(send.base) + "/" +
             to_string(send.chunks) + " 片，重发 " + to_string(send.resent) + "）");
}

// ---- receiving

bool FileChannelShared::begin_receive(ReceiveTarget target, std::string name, std::uint64_t size, bool announce,
                                      std::optional<std::uint32_t> sender_id) {
  if (size > desk_protocol::kLargestFile) {
    links_.send(desk_protocol::FileFrameType::error, "文件 " + to_string(size) + " 字节，超过上限 " + to_string(desk_protocol::kLargestFile));
    return false;
  }
  auto staging = desk_clip::StagingFile::create(std::move(target.folder), std::move(target.file_name), target.at_target,
                                     std::move(target.requested_name));
  if (!staging) {
    links_.send(desk_protocol::FileFrameType::error, "建不了临时文件：" + staging.error());
    return false;
  }
  const Clock::time_point now = links_.now();
  const std::uint32_t id = sender_id ? *sender_id : ++ids_;
  const std::uint64_t chunks = desk_protocol::chunk_count(size);
  log_line("文件传输：开始接收「" + name + "」" + to_string(size) + " 字节/" + to_string(chunks) + " 片（id=" + to_string(id) +
           "）→ " + staging.value().path());
  const std::lock_guard lock(receive_mutex_);
  receive_.emplace(FileReceiveState{.name = std::move(name),
                                    .staging = std::move(staging).value(),
                                    .received = std::vector<std::uint8_t>(chunks, 0),
                                    .ack_stamp = now,
                                    .chunk_stamp = now,
                                    .start = now,
                                    .size = size,
                                    .chunks = chunks,
                                    .id = id});
  send_ack(*receive_);
  if (announce) links_.send(desk_protocol::FileFrameType::meta, desk_protocol::meta_text(id, receive_->name, size));
  return true;
}

void FileChannelShared::send_ack(const FileReceiveState& receive) {
  std::uint32_t bitmap = 0;
  for (std::uint64_t j = 0; j < desk_protocol::kAckBits; ++j)
    if (receive.base + j < receive.chunks && receive.received[receive.base + j]) bitmap |= 1U << j;
  links_.send(desk_protocol::FileFrameType::ack, desk_protocol::ack_payload(static_cast<std::uint32_t>(receive.base), bitmap));
}

void FileChannelShared::handle_chunk(std::string_view payload) {
  const std::uint64_t index = desk_protocol::get_u32(payload);
  const std::string_view data = payload.substr(4);
  const std::lock_guard lock(receive_mutex_);
  if (!receive_) {
    // A chunk that overtook its Meta, or a repeat after the end: an Error
    // here would end the sender's next or current transfer, so it is only
    // dropped (the sender's retransmission covers a lost one).
    log_line("文件传输：收到数据片 seq=" + to_string(index) + " 但本机没有接收任务 → 丢弃");
    return;
  }
  FileReceiveState& receive = *receive_;
  if (index >= receive.chunks) {
    log_line("文件传输：收到越界分片 seq=" + to_string(index) + "（本批共 " + to_string(receive.chunks) + " 片）→ 丢弃但仍回 ACK");
    send_ack(receive);
    return;
  }
  receive.ack_stamp = links_.now();
  if (!receive.received[index]) {
    // Only a chunk of exactly its length is written: the Ack that follows
    // leaves it missing, so the sender sends it again.
    const std::uint64_t expected = desk_protocol::chunk_length(receive.size, index);
    if (data.size() != expected) {
      ++bad_length_chunks_;
      if (bad_length_chunks_ <= kLogFirstBadLengths || bad_length_chunks_ % kLogEveryBadLength == 0)
        log_line("文件传输：第 " + to_string(index) + " 片长 " + to_string(data.size()) + " 字节，应为 " +
                 to_string(expected) + " → 不写，等对端重发（第 " + to_string(bad_length_chunks_) + " 次）");
      send_ack(receive);
      return;
    }
    if (auto written = receive.staging.write_at(index * desk_protocol::kChunkSize, data); !written) {
      log_line("文件传输：写第 " + to_string(index) + " 片失败 → " + written.error());
      return;
    }
    receive.received[index] = 1;
    ++receive.received_count;
    receive.chunk_stamp = receive.ack_stamp;
  }
  while (receive.base < receive.chunks && receive.received[receive.base]) ++receive.base;
  send_ack(receive);
  if (receive.received_count >= receive.chunks) complete_receive(false);
}

void FileChannelShared::complete_receive(bool without_chunks) {
  FileReceiveState& receive = *receive_;
  auto landed = receive.staging.complete(receive.size);
  if (landed) {
    if (without_chunks)
      log_line("文件传输：收全「" + receive.name + "」" + to_string(receive.size) + " 字节（0 片，无需传输）→ " + landed.value());
    else
      log_line("文件传输：收全「" + receive.name + "」" + to_string(receive.size) + " 字节/" + to_string(receive.chunks) +
               " 片，用时 " + to_string(millis_since(receive.start, links_.now())) + "ms → " + landed.value());
    links_.send(desk_protocol::FileFrameType::done, desk_protocol::done_payload(receive.id));
  } else {
    // Not saved is not done: the sender hears the failure.
    log_line("文件传输：收全但落盘失败 → " + landed.error() + "（临时文件留在 " + receive.staging.path() + "）");
    links_.send(desk_protocol::FileFrameType::error, "收全但落盘失败：" + landed.error());
  }
  receive_.reset();
}

void FileChannelShared::receive_step(Clock::time_point now, bool progress_lines) {
  const std::lock_guard lock(receive_mutex_);
  if (!receive_) return;
  FileReceiveState& receive = *receive_;
  if (receive.received_count >= receive.chunks) {
    complete_receive(true);
    return;
  }
  // A receive that still gets new chunks goes on however long it takes.
  if (now - receive.chunk_stamp > kStallLimit) {
    log_line("文件传输：接收「" + receive.name + "」放弃（" + to_string(kStallLimit.count()) + " 秒没收到任何分片，已收 " +
             to_string(receive.received_count) + "/" + to_string(receive.chunks) + "）—— 临时文件留在 " +
             receive.staging.path() + "（没收全就不改名，免得留下半个假文件）");
    receive_.reset();
    return;
  }
  if (now - receive.ack_stamp >= kKeepAliveAck) {
    receive.ack_stamp = now;
    send_ack(receive);
  }
  if (progress_lines && receive.received_count > 0)
    log_line("文件传输：接收中 " + to_string(percent(receive.received_count, receive.chunks)) + "% （" +
             to_string(receive.received_count) + "/" + to_string(receive.chunks) + " 片）");
}

// ---- pulls

bool FileChannelShared::inbound_busy() {
  {
    const std::lock_guard lock(receive_mutex_);
    if (receive_) return true;
  }
  const std::lock_guard lock(pull_mutex_);
  return pull_.has_value();
}

unsigned FileChannelShared::inbound_busy_count() {
  unsigned count = 0;
  {
    const std::lock_guard lock(pull_mutex_);
    count += pull_ ? 1 : 0;
  }
  const std::lock_guard lock(receive_mutex_);
  return count + (receive_ ? 1 : 0);
}

bool FileChannelShared::request_pull(std::string remote_path, std::filesystem::path local_path) {
  if (closed_ || inbound_busy()) return false;
  const std::lock_guard lock(pull_mutex_);
  if (pull_ || closed_) return false;
  pull_ = FilePullRequest{std::move(remote_path), std::move(local_path), links_.now(), false};
  return true;
}

void FileChannelShared::pull_step(Clock::time_point now) {
  const std::lock_guard lock(pull_mutex_);
  if (!pull_) return;
  if (!pull_->sent) {
    log_line("文件传输：请求拉取「" + pull_->remote_path + "」→ " + pull_->local_path.string());
    links_.send(desk_protocol::FileFrameType::request, "GET\t" + pull_->remote_path);
    pull_->sent = true;
    pull_->stamp = now;
  } else if (now - pull_->stamp > kStallLimit) {
    log_line("文件传输：拉取「" + pull_->remote_path + "」放弃（" + to_string(kStallLimit.count()) +
             " 秒没等到对端的 META）—— 对端可能不认识 GET、或那个文件已经不在了；槽已释放");
    pull_.reset();
  }
}

void FileChannelShared::handle_meta(std::string_view payload) {
  const desk_protocol::MetaResult meta = desk_protocol::parse_meta(payload);
  if (!meta.fields) {
    if (meta.failure == desk_protocol::MetaParse::bad_size) links_.send(desk_protocol::FileFrameType::error, "META 里的 size 不是数字");
    return;
  }
  {
    const std::lock_guard lock(receive_mutex_);
    if (receive_) return;
  }
  // The pull stays in its slot until its receive stands in its own, so that
  // the puller never sees the channel idle in between.
  std::optional<FilePullRequest> pull;
  {
    const std::lock_guard lock(pull_mutex_);
    if (!pull_ || !pull_->sent) return;
    pull = pull_;
  }
  const std::filesystem::path& local = pull->local_path;
  auto folder = platform::LocalFolder::open(local.parent_path(), true);
  const std::string file_name = local.filename().string();
  bool begun = false;
  if (!folder) {
    links_.send(desk_protocol::FileFrameType::error, "建不了目录 " + local.parent_path().string() + ": " + folder.error());
  } else if (file_name.empty() || file_name == "." || file_name == "..") {
    links_.send(desk_protocol::FileFrameType::error, "建不了临时文件：" + local.string());
  } else {
    begun = begin_receive(ReceiveTarget{std::move(folder).value(), file_name, desk_clip::AtTarget::replace}, meta.fields->name,
                          meta.fields->size, false, meta.fields->id);
  }
  if (!begun) log_line("文件传输：拉取「" + pull->remote_path + "」失败，接收端没建起来");
  const std::lock_guard lock(pull_mutex_);
  pull_.reset();
}

void FileChannelShared::close() {
  closed_ = true;
  {
    const std::lock_guard lock(pull_mutex_);
    pull_.reset();
  }
  {
    const std::lock_guard lock(send_mutex_);
    send_.reset();
  }
  const std::lock_guard lock(receive_mutex_);
  receive_.reset();
}

// ---- the timer

void FileChannelShared::tick() {
  const Clock::time_point now = links_.now();
  const bool progress_lines = now - progress_stamp_ >= kProgressLines;
  pull_step(now);
  send_step(now, progress_lines);
  receive_step(now, progress_lines);
  if (progress_lines) progress_stamp_ = now;
}

}  // namespace quenlo::files
