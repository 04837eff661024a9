#include "stream/stream_channel.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <set>
#include <utility>
#include <variant>

#include "base/log.h"
#include "base/unicode_text.h"
#include "log_targets.h"
#include "session/relay_channel.h"
#include "stream/access_unit_assembler.h"
#include "stream/annexb_splitter.h"
#include "stream/direct_leg.h"
#include "stream/duplicate_filter.h"
#include "stream/stream_dump.h"
#include "stream/stream_watchdog.h"

namespace corvix::viewer::stream {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using session::Doorbell;
using session::StatusEvent;
using session::StopWatch;

constexpr auto kItemLimit = std::chrono::seconds(5);
constexpr auto kDumpCheckEvery = std::chrono::seconds(2);
constexpr std::uint64_t kLoggedOldDuplicates = 3;
// A refusal met on a reconnect after the stream was lost is told this much
// later: an agent that ended the session says why on the clip channel, and
// that word, not the relay's refusal of the room it left, is the session's end.
constexpr auto kRefusalAfterLossGrace = std::chrono::seconds(3);

// One wait on the feed. Data: one binary relay message or one direct-link
// chunk, taken over as it came.
struct Data {
  std::string message;
  std::vector<std::uint8_t> chunk;

  std::span<const std::uint8_t> bytes() const {
    if (!chunk.empty()) return chunk;
    return {reinterpret_cast<const std::uint8_t*>(message.data()), message.size()};
  }
};
struct Text {
  std::string text;
};
struct End {};
struct TimedOut {};
struct Stopped {};
using FeedItem = std::variant<Data, Text, End, TimedOut, Stopped>;

struct Feed {
  std::optional<ws::WsStream> relay;
  std::optional<DirectFeed> direct;
  std::string label;  // empty for the relay

  void close_direct() {
    if (direct && direct->closer) std::exchange(direct->closer, nullptr)();
  }
};

// Completes after `delay`, or with true when the stop signal comes first.
asio::awaitable<bool> pause(std::chrono::milliseconds delay, const StopWatch& stop) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  boost::system::error_code ignored;
  const auto first = co_await (timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored)) || stop.wait());
  co_return first.index() == 1;
}

class StreamTask {
 public:
  StreamTask(StreamChannelLinks links, asio::any_io_executor strand)
      : links_(std::move(links)), stop_(links_.stop, strand), bell_(strand) {}

  asio::awaitable<void> run() {
    for (;;) {
      auto feed = co_await connect();
      if (!feed) co_return;
      connected(*feed);
      const bool go_on = co_await receive(*feed);
      dump_.reset();
      if (!go_on) {
        feed->close_direct();
        co_return;
      }
      feed->close_direct();
      feed.reset();
      after_loss_ = true;
      splitter_.clear();
      assembler_.drop_picture();
      filter_.clear();
    }
  }

 private:
  void status(std::string text) {
    if (links_.events) links_.events(StatusEvent{std::move(text)});
  }
  void session_over(desk::SessionEnd reason, std::string text) {
    if (links_.events) links_.events(session::SessionEndEvent{reason, std::move(text)});
  }
  // Whether the picture shown stands still because the stream stopped; said at each change.
  void picture_interrupted(bool interrupted) {
    if (std::exchange(interrupted_, interrupted) == interrupted) return;
    if (links_.events) links_.events(session::PictureFlowEvent{interrupted});
  }

  // Step 1: the direct leg once, then the relay; none ends the task.
  asio::awaitable<std::optional<Feed>> connect() {
    for (;;) {
      if (!direct_tried_ && vorlink::direct_link_enabled()) {
        direct_tried_ = true;
        if (!links_.settings.direct_relay) {
          zembrik::log::info(kViewerTarget, "[desk-view] 直连开关已开但没有明文中继地址（--direct-relay），跳过直连");
        } else {
          status("画面通道：正在尝试直连（打洞）…");
          auto direct = co_await attempt_direct_leg(links_.settings.room, links_.settings.token,
                                                    *links_.settings.direct_relay, links_.runtime, bell_);
          if (direct) {
            Feed feed;
            feed.label = leg_label(direct->route);
            links_.stats->leg.store(leg_number(direct->route));
            feed.direct = std::move(direct);
            co_return feed;
          }
        }
      }
      const auto& s = links_.settings;
      auto opened = co_await (session::open_relay_channel(s.relay_base, s.room, std::string(session::kStreamChannel),
                                                          s.token) ||
                              stop_.wait());
      if (opened.index() == 1) co_return std::nullopt;
      auto& result = std::get<0>(opened);
      if (result) {
        Feed feed;
        feed.relay.emplace(std::move(result).value());
        links_.stats->leg.store(0);
        co_return feed;
      }
      ++reconnect_count_;
      const std::string error(zembrik::trim_white_space(result.error()));
      if (reconnect_count_ > kMaxRetries) {
        session_over(desk::SessionEnd::relay_unreachable,
                     "画面通道：" + error + "（已重试 " + std::to_string(kMaxRetries) + " 次）—— 请重新连接");
        co_return std::nullopt;
      }
      status("画面通道：" + error + "，1 秒后重连（第 " + std::to_string(reconnect_count_) + "/" +
             std::to_string(kMaxRetries) + " 次）…");
      if (co_await pause(std::chrono::seconds(1), stop_)) co_return std::nullopt;
    }
  }

  void connected(Feed& feed) {
    status(feed.label.empty() ? "画面通道：已连接·收流中" : "画面通道：已连接·" + feed.label + "·收流中");
    if (reconnect_count_ > 0 && links_.commands) {
      // A keyframe to start the new connection's pictures from.
      if (links_.commands->try_push(input_command(InputType::keyframe_request, 1, 0, 0))) links_.stats->keyreqs.fetch_add(1);
    }
    reconnect_count_ = 0;
    watchdog_.connected(Clock::now());
    splitter_.clear();
    filter_.clear();
    old_dup_count_ = 0;
    dump_ = StreamDump::open(links_.settings.data_dir);
    dump_check_at_ = Clock::now() + kDumpCheckEvery;
  }

  asio::awaitable<FeedItem> next_item(Feed& feed) {
    asio::steady_timer limit(co_await asio::this_coro::executor, kItemLimit);
    boost::system::error_code ignored;
    if (feed.relay) {
      for (;;) {
        auto first = co_await (feed.relay->async_read() ||
                               limit.async_wait(asio::redirect_error(asio::use_awaitable, ignored)) || stop_.wait());
        if (first.index() == 1) co_return TimedOut{};
        if (first.index() == 2) co_return Stopped{};
        auto& message = std::get<0>(first);
        if (!message) co_return End{};
        switch (message.value().kind) {
          case ws::WsMessage::Kind::binary: co_return Data{std::move(message.value().payload), {}};
          case ws::WsMessage::Kind::text: co_return Text{std::move(message.value().payload)};
          case ws::WsMessage::Kind::close: co_return End{};
          default: continue;  // the client answers Pings itself
        }
      }
    }
    for (;;) {
      if (auto chunk = feed.direct->chunks.try_receive()) co_return Data{{}, std::move(*chunk)};
      if (feed.direct->chunks.disconnected()) co_return End{};
      auto first = co_await (bell_.wait() || limit.async_wait(asio::redirect_error(asio::use_awaitable, ignored)) ||
                             stop_.wait());
      if (first.index() == 1 && !ignored) co_return TimedOut{};
      if (first.index() == 2) co_return Stopped{};
    }
  }

  // Step 2. False: the task ends.
  asio::awaitable<bool> receive(Feed& feed) {
    for (;;) {
      auto item = co_await next_item(feed);
      if (std::holds_alternative<Stopped>(item)) co_return false;
      if (auto* data = std::get_if<Data>(&item)) {
        after_loss_ = false;
        picture_interrupted(false);
        co_await chunk(data->bytes());
        continue;
      }
      if (auto* text = std::get_if<Text>(&item)) {
        if (auto refusal = session::check_relay_refusal(text->text)) {
          if (after_loss_ && co_await pause(kRefusalAfterLossGrace, stop_)) co_return false;
          // Refused on a reconnect after a stream that never brought a picture: what the
          // session met is that nothing came, the refusal only follows from the loss.
          const bool nothing_came = after_loss_ && links_.stats->aus.load() == 0;
          session_over(nothing_came ? desk::SessionEnd::no_picture : desk::SessionEnd::refused, "画面通道：" + *refusal);
          co_return false;
        }
        continue;
      }
      if (std::holds_alternative<TimedOut>(item)) {
        if (watchdog_.peer_gone(Clock::now())) co_return peer_gone();
        auto step = watchdog_.quiet(Clock::now());
        if (step.starving) {
          picture_interrupted(true);
          status("画面通道：" + *step.starving);
          zembrik::log::warn(kViewerTarget, "[desk-view] 画面通道饥饿：" + *step.starving);
        }
        if (step.exhausted) {
          session_over(desk::SessionEnd::no_picture, "画面通道：" + *step.exhausted);
          zembrik::log::error(kViewerTarget, "[desk-view] " + *step.exhausted);
        }
        if (!step.heal) continue;
        picture_interrupted(true);
        status("画面通道：" + step.heal->text);
        zembrik::log::warn(kViewerTarget, "[desk-view] " + step.heal->text);
        if (co_await pause(step.heal->pause, stop_)) co_return false;
        feed.close_direct();
      } else {
        picture_interrupted(true);
        watchdog_.lost(Clock::now());  // the other side (or the relay) closed it
        if (watchdog_.peer_gone(Clock::now())) co_return peer_gone();
      }
      // Lost (or healed): count, say so, wait a second, reconnect.
      ++reconnect_count_;
      status("画面通道断开，1 秒后自动重连（第 " + std::to_string(reconnect_count_) + "/" +
             std::to_string(kMaxRetries) + " 次）…");
      co_return !(co_await pause(std::chrono::seconds(1), stop_));
    }
  }

  bool peer_gone() {
    session_over(desk::SessionEnd::peer_gone, "画面通道断开后 " + std::to_string(kComeBackLimit.count()) +
                                                  " 秒内被控端没有回来 —— 会话已结束，请重新连接");
    return false;
  }

  // Step 3: one received chunk.
  asio::awaitable<void> chunk(std::span<const std::uint8_t> bytes) {
    const auto now = Clock::now();
    watchdog_.data(now);
    links_.stats->bytes.fetch_add(bytes.size());
    if (!dump_ && now >= dump_check_at_) {
      dump_ = StreamDump::open(links_.settings.data_dir);
      dump_check_at_ = now + kDumpCheckEvery;
    }
    if (dump_) dump_->append(bytes);
    splitter_.push(bytes, assembler_);
    auto& events = assembler_.events();
    for (auto& event : events) {
      if (auto* format = std::get_if<StreamFormat>(&event)) {
        links_.stats->res_width.store(format->width);
        links_.stats->res_height.store(format->height);
        if (links_.events) links_.events(session::ResolutionEvent{format->width, format->height});
        (void)links_.decoder.try_send(Resize{format->width, format->height});
      } else if (auto* refused = std::get_if<UnsupportedFormat>(&event)) {
        if (said_unsupported_.insert(refused->reason).second) {
          status("画面通道：对端的码流无法显示 —— " + refused->reason);
          zembrik::log::warn(kViewerTarget, "[desk-view] 码流格式不支持：" + refused->reason);
        }
      } else {
        co_await picture(std::get<AssembledUnit>(event));
      }
    }
    events.clear();
  }

  // Step 4: one picture.
  asio::awaitable<void> picture(AssembledUnit& unit) {
    auto& stats = *links_.stats;
    stats.aus.fetch_add(1);
    if (unit.is_key) stats.idrs.fetch_add(1);
    const std::size_t length = unit.bytes.size();
    const bool key = unit.is_key;
    std::string_view verdict = "feed";
    switch (filter_.judge(unit.bytes, unit.is_key, unit.is_reference)) {
      case DuplicateVerdict::dup:
        verdict = "dup";
        stats.dupes.fetch_add(1);
        break;
      case DuplicateVerdict::dup_old: {
        verdict = "dup_old";
        stats.dupes.fetch_add(1);
        const auto deep = stats.deepDupes.fetch_add(1) + 1;
        if (++old_dup_count_ <= kLoggedOldDuplicates)
          zembrik::log::warn(kViewerTarget, "[desk-view] 拦下一份「更早发过」的帧（第 " + std::to_string(old_dup_count_) +
                                          " 次，累计 " + std::to_string(deep) + "）：它不是上一份，但和最近 " +
                                          std::to_string(filter_.recent()) +
                                          " 份里的某一份逐字节相同 —— 被控端把变化之前的画面又发了一遍，上屏就是「闪一下」");
        break;
      }
      case DuplicateVerdict::pass:
        verdict = co_await feed_decoder(unit);
        break;
    }
    // A picture not taken by the decoder lends its room to a later one.
    if (!unit.bytes.empty()) assembler_.recycle(std::move(unit.bytes));
    if (dump_) dump_->index(length, key, verdict);
  }

  // The picture is moved out when the decoder queue takes it.
  asio::awaitable<std::string_view> feed_decoder(AssembledUnit& unit) {
    for (int waits = 0;; ++waits) {
      // This task is the queue's only sender, so room seen here stays until
      // the send; the picture is moved in only when it will be taken.
      if (links_.decoder.waiting() < kDecoderCommandCapacity) {
        (void)links_.decoder.try_send(AccessUnit{std::move(unit.bytes), unit.is_key});
        co_return "feed";  // taken, or the decoder is gone
      }
      if (waits == kFeedWaits) break;
      links_.stats->feed_full_waits.fetch_add(1);
      asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
      boost::system::error_code ignored;
      co_await wait.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    links_.decode->drop.fetch_add(1);
    links_.stats->feed_give_ups.fetch_add(1);
    log_ref_chain_broken(*links_.decode);
    co_return "giveup";
  }

  StreamChannelLinks links_;
  StopWatch stop_;
  Doorbell bell_;
  AnnexBSplitter splitter_;
  AccessUnitAssembler assembler_;
  DuplicateFilter filter_;
  StreamWatchdog watchdog_;
  std::optional<StreamDump> dump_;
  Clock::time_point dump_check_at_{};
  std::set<std::string> said_unsupported_;
  std::uint64_t old_dup_count_ = 0;
  std::uint32_t reconnect_count_ = 0;
  bool after_loss_ = false;  // reconnected after a loss, no byte since
  bool interrupted_ = false;  // the stream stopped, no byte since
  bool direct_tried_ = false;
};

}  // namespace

asio::awaitable<void> run_stream_channel(StreamChannelLinks links) {
  StreamTask task(std::move(links), co_await asio::this_coro::executor);
  co_await task.run();
}

}  // namespace corvix::viewer::stream
