#include "session/input_channel.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/unicode_text.h"
#include "session/relay_channel.h"

namespace corvix::viewer::session {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr auto kRefreshEvery = std::chrono::seconds(1);
// The decoder keeps no count of output-format resets: a stall never restarts
// on one.
constexpr std::uint64_t kNoFormatResets = 0;

class InputTask {
 public:
  InputTask(InputChannelLinks links, asio::any_io_executor strand)
      : links_(std::move(links)), stop_(links_.stop, strand), bell_(strand) {
    // The window's pushes ring the bell, which posts onto this task's strand.
    if (links_.commands) links_.commands->set_listener([bell = bell_] { bell.ring(); });
  }
  ~InputTask() {
    if (links_.commands) links_.commands->set_listener(nullptr);
  }
  InputTask(const InputTask&) = delete;
  InputTask& operator=(const InputTask&) = delete;

  asio::awaitable<void> run() {
    std::uint32_t attempts = 0;
    bool lost_before = false;
    for (;;) {
      auto opened = co_await (open_relay_channel(links_.settings.relay_base, links_.settings.room,
                                                 std::string(kInputChannel), links_.settings.token) ||
                              stop_.wait());
      if (opened.index() == 1) co_return;
      auto& result = std::get<0>(opened);
      if (!result) {
        ++attempts;
        const std::string error(zembrik::trim_white_space(result.error()));
        if (attempts > kInputMaxRetries) {
          status("输入通道：" + error + "（已重试 " + std::to_string(kInputMaxRetries) + " 次）—— 键鼠暂不可用，画面不受影响");
          co_return;
        }
        status("输入通道：" + error + "，1 秒后重连（第 " + std::to_string(attempts) + "/" +
               std::to_string(kInputMaxRetries) + " 次）…（画面不受影响）");
        if (!(co_await reconnect_wait())) co_return;
        continue;
      }
      ws::WsStream stream = std::move(result).value();
      attempts = 0;
      connected(lost_before);
      const auto end = co_await serve(stream);
      if (end != End::lost) co_return;
      lost_before = true;
      ++attempts;
      if (attempts > kInputMaxRetries) {
        status("输入通道断开且重连 " + std::to_string(kInputMaxRetries) + " 次未成 —— 键鼠暂不可用，请重新连接");
        co_return;
      }
      status("输入通道断开，1 秒后自动重连（第 " + std::to_string(attempts) + "/" + std::to_string(kInputMaxRetries) +
             " 次）…");
      if (!(co_await reconnect_wait())) co_return;
    }
  }

 private:
  enum class End { stop, refused, lost };

  void status(std::string text) {
    if (links_.events) links_.events(StatusEvent{std::move(text)});
  }

  void queue_refresh(Clock::time_point now) {
    batch_.push(input_command(InputCommandType::cursor_mode, 1), now);
    links_.stats->caps.fetch_add(1);
    batch_.push(input_command(InputCommandType::quality_preset, preset_to_send(links_.settings)), now);
    links_.stats->quality.fetch_add(1);
  }

  void connected(bool after_outage) {
    const auto now = Clock::now();
    status("输入通道：已连接");
    if (after_outage) batch_.reconnected(now);
    need_.connected(now, links_.decode->frames.load(), kNoFormatResets);
    keyframe_period_ = need_.period();
    keyframe_due_ = now + keyframe_period_;
    queue_refresh(now);
    links_.settings.cells.display_area_sent->store(0);
    queue_display_area_command(links_.settings, *links_.stats, batch_, *links_.stats, now);
    log_ref_chain_broken(*links_.decode);
    flush_at_ = now;
    refresh_due_ = now + kRefreshEvery;
  }

  // Moves what the window queued into the batch. False once the window's
  // queue is closed and drained.
  bool take_commands(std::optional<Clock::time_point>* flush) {
    if (!links_.commands) return true;
    auto [taken, closed] = links_.commands->take_all();
    const auto now = Clock::now();
    for (const auto& command : taken) {
      batch_.push(command, now);
      links_.stats->cmds.fetch_add(1);
      if (!flush) continue;
      if (!is_droppable(command))
        *flush = now;
      else if (!*flush)
        *flush = now + kDroppableWait;
    }
    return !closed;
  }

  // The second before a reconnect; false: the task ends.
  asio::awaitable<bool> reconnect_wait() {
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    for (;;) {
      if (!take_commands(nullptr)) co_return false;
      if (Clock::now() >= deadline) co_return true;
      asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
      boost::system::error_code ignored;
      auto first = co_await (timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored)) || bell_.wait() ||
                             stop_.wait());
      if (first.index() == 2) co_return false;
    }
  }

  asio::awaitable<End> serve(ws::WsStream& stream) {
    for (;;) {
      if (!take_commands(&flush_at_)) co_return End::stop;
      auto now = Clock::now();
      if (now >= refresh_due_) {
        queue_refresh(now);
        queue_display_area_command(links_.settings, *links_.stats, batch_, *links_.stats, now);
        if (!flush_at_) flush_at_ = now + kDroppableWait;
        refresh_due_ = now + kRefreshEvery;  // missed ticks are skipped
      }
      if (now >= keyframe_due_) {
        const auto request = need_.tick(now, links_.decode->frames.load(), kNoFormatResets,
                                        links_.decode->chain_broken.load() != 0);
        if (request) {
          links_.stats->keyreqs.fetch_add(1);
          batch_.push(input_command(InputCommandType::keyframe_request, 1), now);
          if (request->urgent)
            flush_at_ = now;
          else if (!flush_at_)
            flush_at_ = now + kDroppableWait;
        }
        if (need_.period_changed()) keyframe_period_ = need_.period();
        keyframe_due_ = now + keyframe_period_;
      }
      if (flush_at_ && now >= *flush_at_) {
        flush_at_.reset();
        if (!batch_.empty()) {
          const std::string message = batch_.take_message();
          if (auto sent = co_await ws::ws_send_binary(stream, message); !sent) co_return End::lost;
        }
        continue;
      }
      auto wake = std::min(refresh_due_, keyframe_due_);
      if (flush_at_) wake = std::min(wake, *flush_at_);
      asio::steady_timer timer(co_await asio::this_coro::executor, wake);
      boost::system::error_code ignored;
      auto first = co_await (stream.async_read() || bell_.wait() ||
                             timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored)) || stop_.wait());
      if (first.index() == 3) co_return End::stop;
      if (first.index() != 0) continue;
      auto& message = std::get<0>(first);
      if (!message) co_return End::lost;
      if (message.value().kind == ws::WsMessage::Kind::close) co_return End::lost;
      if (message.value().kind == ws::WsMessage::Kind::text)
        if (auto refusal = check_relay_refusal(message.value().payload)) {
          status(input_refusal_text(*refusal));
          co_return End::refused;
        }
    }
  }

  InputChannelLinks links_;
  StopWatch stop_;
  Doorbell bell_;
  InputBatch batch_;
  KeyframeNeed need_;
  std::optional<Clock::time_point> flush_at_;
  Clock::time_point refresh_due_{}, keyframe_due_{};
  std::chrono::milliseconds keyframe_period_{300};
};

}  // namespace

std::uint16_t preset_to_send(const ViewerSettings& settings) {
  if (settings.cells.clip->clip_transfer_active.load() || settings.cells.files->file_send_active.load()) return 4;
  std::uint16_t preset = settings.cells.quality_preset->load();
  if (settings.quality_cap >= 1 && settings.quality_cap <= 3 && settings.quality_cap < preset) preset = settings.quality_cap;
  return preset >= 1 && preset <= 4 ? preset : 2;
}

void queue_display_area_command(const ViewerSettings& settings, const ViewerStats& stats, InputBatch& batch,
                                ViewerStats& counters, InputBatch::Clock::time_point now) {
  if ((stats.agent_capabilities.load() & 1) == 0) return;
  const std::uint32_t area = settings.cells.display_area->load();
  const std::uint32_t sent = settings.cells.display_area_sent->load();
  if (area == 0 || area == sent) return;
  const auto width = static_cast<std::uint16_t>(area >> 16), height = static_cast<std::uint16_t>(area & 0xffff);
  if (sent != 0) {
    const int dw = std::abs(int(width) - int(sent >> 16)), dh = std::abs(int(height) - int(sent & 0xffff));
    if (dw < 32 && dh < 32) return;
  }
  batch.push(input_command(InputCommandType::display_area, width, height), now);
  settings.cells.display_area_sent->store(area);
  counters.area_cmds.fetch_add(1);
}

void KeyframeNeed::connected(Clock::time_point now, std::uint64_t frames, std::uint64_t resets) {
  request_count_ = 0;
  last_frames_ = frames;
  last_change_ = now;
  last_resets_ = resets;
  period_ = std::chrono::milliseconds(300);
  was_broken_ = false;
  restart_timer_ = false;
}

std::optional<KeyframeNeed::Request> KeyframeNeed::tick(Clock::time_point now, std::uint64_t frames,
                                                        std::uint64_t resets, bool broken) {
  if (frames != last_frames_) {
    last_frames_ = frames;
    last_change_ = now;
  }
  const auto still = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_change_);
  if (frames != 0 && !broken && still.count() <= 1999) {
    request_count_ = 0;
    return std::nullopt;
  }
  bool restart = resets != last_resets_;
  if (restart) {
    last_resets_ = resets;
    request_count_ = 0;
  }
  if (broken && !was_broken_) restart = true;
  was_broken_ = broken;
  ++request_count_;
  const auto wanted = broken || request_count_ >= 10 ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(300);
  if (restart || wanted != period_) {
    period_ = wanted;
    restart_timer_ = true;
  }
  return Request{broken};
}

boost::asio::awaitable<void> run_input_channel(InputChannelLinks links) {
  InputTask task(std::move(links), co_await boost::asio::this_coro::executor);
  co_await task.run();
}

}  // namespace corvix::viewer::session
