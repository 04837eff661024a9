#include "files/file_channel.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <variant>

#include "base/log.h"
#include "base/unicode_text.h"
#include "desk_protocol/channel_frame.h"
#include "files/file_worker.h"
#include "session/relay_channel.h"

namespace corvix::viewer::files {

namespace {

namespace asio = boost::asio;
namespace log = zembrik::log;
using namespace asio::experimental::awaitable_operators;

constexpr std::uint64_t kFirstDelayMs = 400;
constexpr std::uint64_t kLongestDelayMs = 8000;

void announce_send_state(bool active) {
  log::info(kFileTarget, active ? "[file] 发送开始 → 画面画质临时压到「文件优先」（12fps/600Kbps）（给 file 让出上行）"
                                : "[file] 发送结束 → 画面画质恢复用户档位（给 file 让出上行）");
}

}  // namespace

// ---- the link

void PullLink::send_request(FilePullRequest request) {
  const std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

std::optional<FilePullRequest> PullLink::take_request() {
  const std::lock_guard lock(mutex_);
  if (requests_.empty()) return std::nullopt;
  FilePullRequest request = std::move(requests_.front());
  requests_.pop_front();
  return request;
}

void PullLink::send_result(FilePullResult result) {
  {
    const std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
  }
  wake_.try_send(boost::system::error_code());  // a wake already pending stands for this one too
}

std::optional<FilePullResult> PullLink::take_result() {
  const std::lock_guard lock(mutex_);
  if (results_.empty()) return std::nullopt;
  FilePullResult result = std::move(results_.front());
  results_.pop_front();
  return result;
}

asio::awaitable<void> PullLink::wait_result() {
  co_await wake_.async_receive(asio::as_tuple(asio::use_awaitable));
}

std::uint64_t next_reconnect_delay(std::uint64_t delay_ms) { return std::min(delay_ms * 2, kLongestDelayMs); }

// ---- one connection

asio::awaitable<ConnectionEnd> run_file_connection(ChannelTransport& transport, FileCells& cells, PullLink& link,
                                                   StopCheck stopped) {
  log::info(kFileTarget, "[file] 通道已连接");
  const auto executor = co_await asio::this_coro::executor;
  FileTransferWorker worker(cells, [&link](FilePullResult result) { link.send_result(std::move(result)); });
  desk_protocol::ChannelReceiveBuffer buffer(desk_protocol::ChannelReceiveBuffer::RefusalLine::not_looked_for);
  asio::steady_timer tick(executor);
  auto next_tick = std::chrono::steady_clock::now();
  bool reported_send = false;

  auto end = [&](ChannelEnd how, std::string reason) {
    if (how != ChannelEnd::stopped) worker.fail_all(reason);
    cells.file_send_active = false;
    cells.file_receive_active = false;
    return ConnectionEnd{how, std::move(reason)};
  };

  for (;;) {
    if (worker.sending() != reported_send) {
      reported_send = worker.sending();
      cells.file_send_active = reported_send;
      announce_send_state(reported_send);
    }
    cells.file_receive_active = worker.receiving();
    if (stopped && stopped()) co_return end(ChannelEnd::stopped, {});
    while (auto request = link.take_request()) {
      const std::string remote = request->remote_path;
      const std::uint64_t id = request->id;
      if (!worker.accept_pull(std::move(*request))) {
        log::warn(kFileTarget, "[file] 拉「" + remote + "」被拒：本机正在收另一个文件（收方向一次只能一个）");
        link.send_result(FilePullResult{id, false, {}, remote, "上一次传输还没完"});
      }
    }

    tick.expires_at(next_tick);
    auto event = co_await (transport.receive() || tick.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (event.index() == 1) {
      // Ticks missed while busy are skipped, not made up.
      next_tick = std::max(next_tick + kFileTick, std::chrono::steady_clock::now());
      worker.tick();
    } else {
      auto& received = std::get<0>(event);
      if (!received) {
        if (stopped && stopped()) co_return end(ChannelEnd::stopped, {});  // the session's stop ended the read
        log::warn(kFileTarget, "[file] 通道读失败 → " + received.error() + "（这就是传输中断的直接原因）");
        co_return end(ChannelEnd::broken, received.error());
      }
      ws::WsMessage& message = received.value();
      switch (message.kind) {
        case ws::WsMessage::Kind::text:
          if (auto refusal = session::check_relay_refusal(message.payload)) {
            log::warn(kFileTarget, "[file] 中继拒绝 → " + *refusal);
            co_return end(ChannelEnd::refused, *refusal);
          }
          break;
        case ws::WsMessage::Kind::binary:
          buffer.append({reinterpret_cast<const std::uint8_t*>(message.payload.data()), message.payload.size()});
          for (;;) {
            auto taken = buffer.take();
            auto* frame = std::get_if<desk_protocol::ChannelFrame>(&taken);
            if (!frame) break;
            worker.handle_frame(frame->type, {reinterpret_cast<const char*>(frame->payload.data()), frame->payload.size()});
          }
          break;
        case ws::WsMessage::Kind::close: {
          const std::string reason = "对端 close（附 " + std::to_string(message.payload.size()) + " 字节：" +
                                     std::string(zembrik::trim_white_space(zembrik::decode_utf8_lossy(message.payload))) +
                                     "）";
          log::info(kFileTarget, "[file] 通道已关闭 → " + reason);
          co_return end(ChannelEnd::broken, reason);
        }
        case ws::WsMessage::Kind::ping:  // answered by the connection's reader
        case ws::WsMessage::Kind::pong: break;
      }
    }
    for (const std::string& frame : worker.take_outbox()) {
      if (Status sent = co_await transport.send_binary(frame); !sent) {
        log::warn(kFileTarget, "[file] 写失败 → 通道结束");
        co_return end(ChannelEnd::broken, "写失败（通道结束）");
      }
    }
  }
}

// ---- the channel

asio::awaitable<void> run_file_channel(ChannelOpener open, FileCells& cells, PullLink& link, StopCheck stopped) {
  const auto executor = co_await asio::this_coro::executor;
  std::uint64_t delay_ms = kFirstDelayMs;
  for (;;) {
    ConnectionEnd end;
    auto transport = co_await open();
    if (!transport) {
      end = {ChannelEnd::broken,
             "连不上中继（" + std::string(zembrik::trim_white_space(transport.error())) + "）"};
    } else {
      end = co_await run_file_connection(*transport.value(), cells, link, stopped);
    }
    if (end.how == ChannelEnd::stopped) co_return;
    if (end.how == ChannelEnd::refused) {
      log::warn(kFileTarget, "[file] 中继拒绝（" + end.reason + "）→ 重试也没用，本轮不再重连");
      co_return;
    }
    log::warn(kFileTarget, "[file] 通道断了（" + end.reason + "）→ " + std::to_string(delay_ms) + "ms 后重连（不按次数封顶）");
    asio::steady_timer wait(executor, std::chrono::milliseconds(delay_ms));
    co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
    delay_ms = next_reconnect_delay(delay_ms);
    if (stopped && stopped()) co_return;
  }
}

}  // namespace corvix::viewer::files
