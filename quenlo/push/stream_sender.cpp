#include "push/stream_sender.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace quenlo::push {

struct PushSender::State {
  session::SenderQueue queue;
  SenderStats stats;
  std::unique_ptr<vorlink::StreamConn> connection;
  Reconnect reconnect;
  std::optional<std::filesystem::path> ready_file;
  session::LogSink log;

  std::mutex done_lock;
  std::condition_variable done_changed;
  bool done = false;

  // The thread's own state.
  bool skipping = false;
  bool ready_written = false;
  bool unconfirmed = false;
  std::uint64_t since_reconnect = 0;
  std::uint64_t false_reconnects = 0;
};

namespace {

constexpr std::chrono::milliseconds kTakeSlice{1000};
constexpr std::chrono::milliseconds kDestructorLimit{3000};

bool write_ready_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  static constexpr char kReady[] = "ready";
  const bool whole = ::write(fd, kReady, 5) == 5;
  return ::close(fd) == 0 && whole;
}

// The next batch: waits for one unit, then takes what else is queued. Empty
// once the queue is closed and empty.
std::vector<session::QueuedAccessUnit> next_batch(session::SenderQueue& queue) {
  std::vector<session::QueuedAccessUnit> batch;
  batch.reserve(8);
  for (;;) {
    if (auto unit = queue.take(kTakeSlice)) {
      batch.push_back(std::move(*unit));
      break;
    }
    if (queue.closed() && queue.size() == 0) return batch;
  }
  while (auto more = queue.take(std::chrono::milliseconds(0))) batch.push_back(std::move(*more));
  return batch;
}

// False when the thread is to end.
bool write_failed(PushSender::State& s) {
  ++s.stats.write_failures;
  if (!s.reconnect) {
    s.log("!! 推流写入失败，且没有可用的重连目标 → 发送线程退出，画面将停在这一帧");
    return false;
  }
  // A short pause is promised only once the first attempt begins: a session
  // that ends meanwhile (its input connection closed with the relay) gets none.
  bool said = false;
  if (s.unconfirmed) {
    if (s.false_reconnects != UINT64_MAX) ++s.false_reconnects;
    s.log("!! 推流写入失败：重连后第 1 帧就写不出去 ⇒ 那条连接是假的（连续 " + std::to_string(s.false_reconnects) +
          " 次）→ 按退避重排，不再每 500ms 空转");
    said = true;
  }
  s.connection.reset();
  s.stats.reconnecting = true;
  auto fresh = s.reconnect(s.stats, s.false_reconnects, [&] {
    if (!std::exchange(said, true))
      s.log("!! 推流写入失败 → 开始自动重连（画面会暂停几秒；恢复后第一帧压 IDR，不再静默停摆）");
  });
  s.stats.reconnecting = false;
  if (!fresh) {
    if (!said) s.log("!! 推流写入失败，本轮会话随即结束 → 不再重连");
    return false;
  }
  s.connection = std::move(fresh);
  s.since_reconnect = 0;
  s.unconfirmed = true;
  s.skipping = true;
  return true;
}

void unit_written(PushSender::State& s, const session::QueuedAccessUnit& unit) {
  s.skipping = false;
  if (!s.ready_written && unit.has_slice) {
    s.ready_written = true;
    if (s.ready_file) {
      const std::string shown = s.ready_file->string();
      s.log(write_ready_file(*s.ready_file) ? "就绪标记已写出 → " + shown : "就绪标记写不出来 → " + shown);
    }
  }
  if (s.unconfirmed && ++s.since_reconnect >= kUnitsConfirmingReconnect) {
    s.log("推流已真正续上（重连后连着写通 " + std::to_string(kUnitsConfirmingReconnect) + " 帧）→ 退避归零");
    s.false_reconnects = 0;
    s.since_reconnect = 0;
    s.unconfirmed = false;
  }
}

void push_sender_loop(PushSender::State& s) {
  for (;;) {
    std::vector<session::QueuedAccessUnit> batch = next_batch(s.queue);
    if (batch.empty()) return;
    s.stats.frames_dropped += drop_before_last_keyframe(batch);
    for (const session::QueuedAccessUnit& unit : batch) {
      if (s.skipping && !unit.is_keyframe) {
        ++s.stats.frames_dropped;
        continue;
      }
      bool whole = true;
      for (const session::Packet& buffer : unit.buffers) {
        if (auto written = s.connection->write_all(buffer); !written) {
          whole = false;
          break;
        }
        s.stats.bytes_written += buffer.size();
      }
      if (whole) {
        unit_written(s, unit);
      } else if (!write_failed(s)) {
        return;
      }
    }
  }
}

}  // namespace

std::size_t drop_before_last_keyframe(std::vector<session::QueuedAccessUnit>& batch) {
  const auto last = std::find_if(batch.rbegin(), batch.rend(), [](const auto& u) { return u.is_keyframe; });
  if (last == batch.rend()) return 0;
  const auto first_kept = std::prev(last.base());
  const auto dropped = static_cast<std::size_t>(first_kept - batch.begin());
  batch.erase(batch.begin(), first_kept);
  return dropped;
}

std::unique_ptr<PushSender> PushSender::start(SenderSetup setup) {
  auto state = std::make_shared<State>();
  state->connection = std::move(setup.connection);
  state->reconnect = std::move(setup.reconnect);
  state->ready_file = std::move(setup.ready_file);
  state->log = std::move(setup.log);
  (void)state->connection->set_nodelay(true);
  (void)state->connection->set_write_timeout(kStreamWriteTimeout);
  std::thread([state] {
    push_sender_loop(*state);
    state->connection.reset();
    {
      std::lock_guard lock(state->done_lock);
      state->done = true;
    }
    state->done_changed.notify_all();
  }).detach();
  return std::unique_ptr<PushSender>(new PushSender(std::move(state)));
}

PushSender::~PushSender() { finish(kDestructorLimit); }

session::SenderQueue& PushSender::queue() { return state_->queue; }
SenderStats& PushSender::stats() { return state_->stats; }

bool PushSender::ended() const {
  std::lock_guard lock(state_->done_lock);
  return state_->done;
}

bool PushSender::finish(std::chrono::milliseconds limit) {
  state_->queue.close();
  std::unique_lock lock(state_->done_lock);
  return state_->done_changed.wait_for(lock, limit, [&] { return state_->done; });
}

}  // namespace quenlo::push
