#include "core/instance.h"

#include <signal.h>
#include <unistd.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/app.h"
#include "core/event_names.h"
#include "base/log.h"
#include "core/base.h"
#include "platform/files.h"
#include "core/data_dir.h"

namespace corvix::instance {

namespace {

constexpr std::string_view kRecordFile = "instance.json";
constexpr std::string_view kHeartbeatFile = "instance.heartbeat";
constexpr std::string_view kWakeFile = "instance.wake.json";
constexpr std::string_view kAckFile = "instance.wake.ack.json";

std::filesystem::path dir_of(const Config& config) { return config.dir.empty() ? store::data_dir() : config.dir; }
std::uint32_t pid_of(const Config& config) { return config.pid ? config.pid : static_cast<std::uint32_t>(::getpid()); }
std::uint64_t now_of(const Config& config) { return config.now ? config.now() : unix_now_ms(); }

std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto text = platform::read_file(path);
  if (!text || !text.value()) return std::nullopt;
  return std::move(*text.value());
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::uint64_t unix_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::optional<std::uint64_t> parse_heartbeat(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // from_chars alone would accept a leading "-" for nothing and stop at junk.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool heartbeat_fresh(std::uint64_t heartbeat_ms, std::uint64_t now_ms) {
  return heartbeat_ms >= now_ms || now_ms - heartbeat_ms <= kHeartbeatFreshMs;
}

bool ack_answers(const WakeAck& ack, std::uint32_t instance_pid, std::uint64_t request_at_ms) {
  return ack.pid == instance_pid && ack.at_ms >= request_at_ms;
}

bool ends_own_instance(const InstanceRecord& record, std::uint32_t own_pid, std::uint64_t own_started_ms) {
  if (record.pid == own_pid) return false;
  return record.started_at_ms > own_started_ms || (record.started_at_ms == own_started_ms && record.pid > own_pid);
}

bool process_alive(std::uint32_t pid) {
  // 0 and ids beyond pid_t would address a process group or nothing.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<InstanceRecord> read_instance_record(const std::filesystem::path& dir) {
  const auto text = read_text(dir / kRecordFile);
  if (!text) return std::nullopt;
  auto record = record::from_text<InstanceRecord>(*text);
  if (!record) return std::nullopt;
  return record.value();
}

void write_heartbeat(const std::filesystem::path& dir, std::uint64_t now_ms) {
  (void)platform::write_file_atomic(dir / kHeartbeatFile, std::to_string(now_ms));
}

std::optional<WakeRequest> take_wake_request(const std::filesystem::path& dir) {
  const auto path = dir / kWakeFile;
  const auto text = read_text(path);
  if (!text) return std::nullopt;
  auto request = record::from_text<WakeRequest>(*text);
  if (!request) return std::nullopt;
  remove_quietly(path);
  return request.value();
}

void write_wake_ack(const std::filesystem::path& dir, const WakeAck& ack) {
  (void)platform::write_file_atomic(dir / kAckFile, record::to_text(ack, record::Style::compact));
}

std::string_view outcome_name(CheckOutcome outcome) {
  switch (outcome) {
    case CheckOutcome::elevated_restart: return "elevated-restart";
    case CheckOutcome::no_record: return "no-record";
    case CheckOutcome::own_record: return "own-record";
    case CheckOutcome::stale: return "stale";
    case CheckOutcome::gone: return "gone";
    case CheckOutcome::request_failed: return "request-failed";
    case CheckOutcome::answered: return "answered";
    case CheckOutcome::no_answer: return "no-answer";
  }
  return "unknown";
}

CheckOutcome check_instance(std::span<const std::string_view> args, const Config& config) {
  if (std::find(args.begin(), args.end(), kElevatedRestartArg) != args.end()) {
    log::info(kLogTarget, "[instance] 本次是提权重启，不尝试唤醒旧实例");
    return CheckOutcome::elevated_restart;
  }
  const auto dir = dir_of(config);
  const auto own_pid = pid_of(config);
  const auto record = read_instance_record(dir);
  if (!record) return CheckOutcome::no_record;
  if (record->pid == own_pid) return CheckOutcome::own_record;

  const auto heartbeat_text = read_text(dir / kHeartbeatFile);
  const auto heartbeat = heartbeat_text ? parse_heartbeat(*heartbeat_text) : std::nullopt;
  if (!heartbeat || !heartbeat_fresh(*heartbeat, now_of(config))) return CheckOutcome::stale;
  // A crashed instance leaves a fresh heartbeat for up to 15 s; waiting for its
  // answer would only delay the takeover.
  if (!process_alive(record->pid)) return CheckOutcome::gone;

  remove_quietly(dir / kAckFile);
  const WakeRequest request{own_pid, now_of(config)};
  if (!platform::write_file_atomic(dir / kWakeFile, record::to_text(request, record::Style::compact))) return CheckOutcome::request_failed;
  log::info(kLogTarget, "[instance] 检测到已有实例 pid=" + std::to_string(record->pid) + " 仍在运行（心跳新鲜），请求它亮出窗口");

  const auto deadline = std::chrono::steady_clock::now() + config.answer_wait;
  for (;;) {
    if (const auto text = read_text(dir / kAckFile)) {
      const auto ack = record::from_text<WakeAck>(*text);
      if (ack && ack_answers(ack.value(), record->pid, request.at_ms)) {
        remove_quietly(dir / kWakeFile);
        log::info(kLogTarget, "[instance] pid=" + std::to_string(record->pid) + " 已应答并亮出窗口，本进程退出（不接管会话）");
        return CheckOutcome::answered;
      }
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(config.answer_poll, left));
  }
  remove_quietly(dir / kWakeFile);
  log::warn(kLogTarget, "[instance] pid=" + std::to_string(record->pid) + " 在 " + std::to_string(config.answer_wait.count()) +
                                "ms 内没有应答唤醒请求，按原规则启动（接管）");
  return CheckOutcome::no_answer;
}

bool single_instance_check(std::span<const std::string_view> args, const Config& config) {
  return check_instance(args, config) == CheckOutcome::answered;
}

WakeWatcher::WakeWatcher(boost::asio::thread_pool& pool, InstanceRecord own, WatcherActions actions, Config config)
    : own_(own),
      actions_(std::move(actions)),
      config_(std::move(config)),
      strand_(boost::asio::make_strand(pool.get_executor())),
      timer_(strand_) {
  if (config_.heartbeat_every == 0) config_.heartbeat_every = 1;
}

void WakeWatcher::start() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
  }
  boost::asio::post(strand_, [self = shared_from_this()] { self->schedule(); });
}

void WakeWatcher::stop() {
  std::unique_lock lock(mutex_);
  if (!started_ || finished_) return;
  if (strand_.running_in_this_thread()) {
    // Inside a tick: the tick sees the flag and ends the watcher.
    stopping_ = true;
    return;
  }
  lock.unlock();
  boost::asio::post(strand_, [self = shared_from_this()] {
    self->stopping_ = true;
    self->timer_.cancel();
  });
  lock.lock();
  finished_cv_.wait(lock, [this] { return finished_; });
}

void WakeWatcher::schedule() {
  if (stopping_) return finish();
  timer_.expires_after(config_.tick);
  timer_.async_wait(boost::asio::bind_executor(strand_, [self = shared_from_this()](const boost::system::error_code& error) {
    if (error || self->stopping_) return self->finish();
    self->tick();
    self->schedule();
  }));
}

void WakeWatcher::finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  finished_cv_.notify_all();
}

void WakeWatcher::tick() {
  ++ticks_;
  const auto dir = dir_of(config_);
  if (const auto request = take_wake_request(dir)) {
    log::info(kLogTarget, "[instance] 收到唤醒请求（来自 pid=" + std::to_string(request->from_pid) + "），亮出主窗口");
    if (actions_.show_window) actions_.show_window();
    write_wake_ack(dir, WakeAck{own_.pid, now_of(config_)});
  }
  if (ticks_ % config_.heartbeat_every != 0) return;
  write_heartbeat(dir, now_of(config_));
  const auto record = read_instance_record(dir);
  if (!record || !ends_own_instance(*record, own_.pid, own_.started_at_ms)) return;
  log::warn(kLogTarget,
            "[instance] 检测到更晚启动的实例 pid=" + std::to_string(record->pid) + "（本进程 pid=" + std::to_string(own_.pid) +
                "），本进程退出。同一台机器只保留一个实例：两个实例共用同一个设备身份，会互相把对方从中继上踢下线。");
  // The last tick: whatever exit_app does, no further tick follows.
  stopping_ = true;
  if (actions_.exit_app) {
    actions_.exit_app();
  } else {
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

std::shared_ptr<WakeWatcher> register_instance(App& app, WatcherActions actions, const Config& config) {
  const auto dir = dir_of(config);
  const InstanceRecord own{pid_of(config), now_of(config)};
  if (const auto written = platform::write_file_atomic(dir / kRecordFile, record::to_text(own, record::Style::compact)); !written) {
    log::warn(kLogTarget, "[instance] 单实例登记写入失败（不影响使用）: " + written.error());
    return nullptr;
  }
  write_heartbeat(dir, now_of(config));
  log::info(kLogTarget, "[instance] 本实例 pid=" + std::to_string(own.pid) + " 已登记");
  if (!actions.show_window) actions.show_window = [&app] { app.emit(events::kAppFromTray, record::Json()); };
  auto watcher = std::make_shared<WakeWatcher>(app.runtime(), own, std::move(actions), config);
  watcher->start();
  return watcher;
}

}  // namespace corvix::instance
