#include "stream/direct_leg.h"

#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <thread>

#include "base/log.h"
#include "log_targets.h"

namespace corvix::viewer::stream {
namespace {


// What the attempt's thread leaves for the stream task.
struct AttemptResult {
  std::mutex lock;
  std::optional<vorlink::DirectOutcome> outcome;
  std::string failure;  // the attempt's thread failed
  bool abandoned = false;
};

void set_thread_name(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace

std::string leg_label(vorlink::RouteKind route) {
  switch (route) {
    case vorlink::RouteKind::ipv6_direct: return "直连·IPv6";
    case vorlink::RouteKind::ipv4_punch: return "直连·IPv4打洞";
    default: return "直连";
  }
}

std::uint8_t leg_number(vorlink::RouteKind route) {
  switch (route) {
    case vorlink::RouteKind::ipv6_direct: return 2;
    case vorlink::RouteKind::ipv4_punch: return 1;
    default: return 0;
  }
}

DirectFeed spawn_direct_reader(vorlink::DirectLink link, session::Doorbell bell) {
  auto [sender, receiver] = make_bounded_queue<std::vector<std::uint8_t>>(kDirectChunks);
  DirectFeed feed{std::move(receiver), link.closer ? link.closer : [] {}, link.route};
  std::shared_ptr<vorlink::DirectStream> stream(std::move(link.stream));
  try {
    std::thread([stream, sender = std::move(sender), bell]() mutable {
      set_thread_name("vorlink-read");
      std::vector<std::uint8_t> buffer(kDirectReadSize);
      for (;;) {
        auto read = stream->read(buffer);
        if (!read) {
          zembrik::log::info(kViewerTarget, "[desk-view] 直连读结束：" + read.error());
          break;
        }
        if (read.value() == 0) {
          zembrik::log::info(kViewerTarget, "[desk-view] 直连读：对端已关流");
          break;
        }
        const bool taken = sender.send(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() +
                                                                     static_cast<std::ptrdiff_t>(read.value())));
        bell.ring();
        if (!taken) break;
      }
      sender = {};
      bell.ring();
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the sender went with the lambda, so the feed ends at once.
  }
  return feed;
}

boost::asio::awaitable<std::optional<DirectFeed>> attempt_direct_leg(std::string room, std::string token,
                                                                     std::string relay_address,
                                                                     boost::asio::thread_pool* runtime,
                                                                     session::Doorbell bell) {
  using namespace boost::asio::experimental::awaitable_operators;
  const auto relay = vorlink::parse_socket_address(relay_address);
  if (!relay) {
    zembrik::log::info(kViewerTarget, "[desk-view] 直连未建立，回落中继：Fallback(\"明文中继地址不合法\")");
    co_return std::nullopt;
  }
  vorlink::DirectLinkConfig config;
  // The link runs on a thread of the library's own: a late attempt that
  // outlives the session must not touch the session's runtime.
  (void)runtime;
  config.runtime = nullptr;
  config.room = std::move(room);
  config.token = std::move(token);
  config.relay_addr = *relay;
  config.stun_server = *relay;
  config.role = "client";
  config.seed = vorlink::next_attempt_seed();
  config.pid = static_cast<std::uint32_t>(::getpid());
  config.enabled = true;
  config.dial = true;

  auto result = std::make_shared<AttemptResult>();
  try {
    std::thread([config = std::move(config), result, bell] {
      set_thread_name("vorlink-dial");
      auto outcome = vorlink::establish_direct_link(config);
      std::lock_guard hold(result->lock);
      if (result->abandoned) {
        // Too late: the stream went to the relay meanwhile.
        if (auto* up = std::get_if<vorlink::Connected>(&outcome); up && up->link.closer) up->link.closer();
        return;
      }
      result->outcome = std::move(outcome);
      bell.ring();
    }).detach();
  } catch (const std::system_error& failure) {
    zembrik::log::warn(kViewerTarget, std::string("[desk-view] 直连尝试任务异常：") + failure.what() + " —— 回落中继");
    co_return std::nullopt;
  }

  boost::asio::steady_timer fuse(co_await boost::asio::this_coro::executor, kDirectFuse);
  bool fuse_done = false;
  auto wait_fuse = [&]() -> boost::asio::awaitable<void> {
    boost::system::error_code ignored;
    co_await fuse.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    fuse_done = !ignored;
  };
  std::optional<vorlink::DirectOutcome> outcome;
  while (!outcome) {
    {
      std::lock_guard hold(result->lock);
      if (result->outcome) outcome = std::move(result->outcome);
    }
    if (outcome) break;
    co_await (bell.wait() || wait_fuse());
    if (fuse_done) {
      std::lock_guard hold(result->lock);
      if (result->outcome) {
        outcome = std::move(result->outcome);
        break;
      }
      result->abandoned = true;
      zembrik::log::warn(kViewerTarget, "[desk-view] 直连尝试超过 " + std::to_string(kDirectFuse.count()) +
                                      "s 保险丝，放弃并回落中继（后台尝试会自行超时收尾）");
      co_return std::nullopt;
    }
  }
  if (auto* up = std::get_if<vorlink::Connected>(&*outcome)) {
    const auto route = up->link.route;
    zembrik::log::info(kViewerTarget, "[desk-view] 打洞直连已建立（腿别 " + std::string(vorlink::route_kind_name(route)) + "）");
    auto feed = spawn_direct_reader(std::move(up->link), bell);
    zembrik::log::info(kViewerTarget, "[desk-view] 画面走直连（" + leg_label(route) + "），中继仅剩 input/clip/file");
    co_return feed;
  }
  std::string described = "Disabled";
  if (const auto* back = std::get_if<vorlink::Fallback>(&*outcome)) described = "Fallback(\"" + back->reason + "\")";
  zembrik::log::info(kViewerTarget, "[desk-view] 直连未建立，回落中继：" + described);
  co_return std::nullopt;
}

}  // namespace corvix::viewer::stream
