#include "tunnel/agent.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>

#include "account/device_identity.h"
#include "account/devices_client.h"
#include "base/log.h"
#include "base/unicode_text.h"
#include "core/app.h"
#include "core/quit.h"
#include "net/ws/handshake.h"
#include "net/ws/stream.h"
#include "tunnel/as_tuple.h"
#include "tunnel/byte_pump.h"
#include "tunnel/log_target.h"
#include "tunnel/protocol.h"
#include "tunnel/run_blocking.h"
#include "tunnel/sockets.h"

namespace corvix::tunnel {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::uint64_t kShortSession = 30;  // seconds
constexpr std::uint64_t kLongestDelay = 30;  // seconds
constexpr std::string_view kUnsupported = "not supported on this platform";

asio::awaitable<void> sleep_for(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(kTuple);
}

// A wait that gives none when the limit passes first.
template <class T>
asio::awaitable<std::optional<T>> within(asio::awaitable<T> work, std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto first = co_await (std::move(work) || timer.async_wait(asio::use_awaitable));
  if (first.index() == 0) co_return std::move(std::get<0>(first));
  co_return std::nullopt;
}

// Built outside the coroutines: g++ 12 cannot take braced lists of string
// literals into a coroutine's frame.
net::HeaderList credential_header(const std::string& credential) { return {{"X-Device-Credential", credential}}; }

// The control channel, shared by the session (its reader) and the tasks that
// answer on it.
struct Control {
  explicit Control(ws::WsStream channel) : stream(std::move(channel)) {}
  ws::WsStream stream;
  std::atomic<std::size_t> channels{0};  // dials in progress and data channels open
  std::atomic<bool> bootstrapping{false};
};

// Counts one dial or data channel for as long as it lives.
class ChannelSlot {
 public:
  explicit ChannelSlot(std::shared_ptr<Control> control) : control_(std::move(control)) {}
  ChannelSlot(ChannelSlot&& other) noexcept : control_(std::move(other.control_)) {}
  ChannelSlot& operator=(ChannelSlot&&) = delete;
  ~ChannelSlot() {
    if (control_) --control_->channels;
  }

 private:
  std::shared_ptr<Control> control_;
};

asio::awaitable<void> send_text(Control& control, const std::string& text, std::string_view failure_line) {
  const Status sent = co_await control.stream.async_send(ws::Opcode::text, text);
  if (!sent) log::warn(kLogTarget, std::string(failure_line) + sent.error());
}

asio::awaitable<void> send_dial_failed(Control& control, const std::string& conn, const std::string& error) {
  co_await send_text(control, dial_failed_message(conn, error), "[tunnel] 回报拨号失败时写入失败: ");
}

asio::awaitable<void> report_dial_failed(Control& control, const std::string& conn, const std::string& error) {
  log::warn(kLogTarget, "[tunnel] 拨号失败 conn=" + conn + ": " + error);
  co_await send_dial_failed(control, conn, error);
}

// What refuses a dial before any connect or repair.
std::optional<std::string> dial_refusal(const DialRequest& dial, const PortPolicy& ports) {
  if (dial.host != "127.0.0.1" && dial.host != "localhost" && dial.host != "::1")
    return "只允许连接本机回环地址，收到 " + dial.host;
  if (dial.bad_port) return "端口「" + std::string(first_characters(*dial.bad_port, 64)) + "」不是端口号";
  if (dial.port == 0) return std::string("端口不合法");
  if (!ports.allows(dial.port)) return "本机端口 " + std::to_string(dial.port) + " 未开放隧道访问";
  return std::nullopt;
}

asio::awaitable<void> agent_data_channel_task(tcp::socket local, ws::WsStream channel, Timing timing,
                                              std::shared_ptr<AgentStop> stop, ChannelSlot) {
  const auto pump = std::make_shared<BytePump>(std::move(local), std::move(channel), timing);
  const auto id = stop->on_stop([weak = std::weak_ptr(pump)] {
    if (const auto running = weak.lock()) running->stop();
  });
  const auto error = co_await pump->run();
  stop->forget(id);
  if (error) log::debug(kLogTarget, "[tunnel] 被控端数据通道结束: " + describe(*error));
}

asio::awaitable<void> handle_dial(std::shared_ptr<const AgentConfig> config, std::shared_ptr<AgentStop> stop,
                                  std::shared_ptr<Control> control, std::string credential, DialRequest dial,
                                  ChannelSlot slot) {
  if (const auto refusal = dial_refusal(dial, config->ports)) {
    log::warn(kLogTarget, "[tunnel] 拒绝拨号 conn=" + dial.conn + " port=" +
                              (dial.bad_port ? "?" : std::to_string(dial.port)) + ": " + *refusal);
    co_return co_await send_dial_failed(*control, dial.conn, *refusal);
  }
  auto local = co_await dial_loopback(dial.host, dial.port, config->timing.dial_connect);
  if (!local) {
    const std::string first = local.error();
    const std::uint16_t port = dial.port;
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    std::function<Result<std::string>()> repair = [repair_hook = config->hooks.repair, port] { return repair_hook(port); };
    auto repaired = co_await run_blocking(config->blocking, std::move(repair), config->timing.repair);
    if (!repaired) {
      co_return co_await report_dial_failed(
          *control, dial.conn,
          first + "（已尝试自动开启，但超过 " + std::to_string((config->timing.repair.count() + 999) / 1000) +
              " 秒仍未完成；稍后重试一次通常就能连上）");
    }
    if (!*repaired) co_return co_await report_dial_failed(*control, dial.conn, first + "（已尝试自动开启：" + repaired->error() + "）");
    log::info(kLogTarget, "[tunnel] 本机远程桌面不可用（" + first + "），已自动重新开启（" + repaired->value() +
                              "），重试拨号 conn=" + dial.conn);
    local = co_await dial_loopback(dial.host, dial.port, config->timing.dial_connect);
    if (!local) co_return co_await report_dial_failed(*control, dial.conn, local.error());
  }
  auto channel = co_await within(
      ws::ws_connect(config->base, agent_data_path(dial.conn), credential_header(credential)),
      config->timing.data_upgrade);
  if (!channel || !*channel) {
    boost::system::error_code ignored;
    local.value().close(ignored);
    co_return co_await report_dial_failed(*control, dial.conn, channel ? channel->error() : "建立数据通道超时");
  }
  log::info(kLogTarget, "[tunnel] 已接受拨号 conn=" + dial.conn + " → 127.0.0.1:" + std::to_string(dial.port));
  // The socket was made on this task's own strand, where its pump runs too.
  const auto executor = local.value().get_executor();
  asio::co_spawn(executor,
                 agent_data_channel_task(std::move(local.value()), std::move(channel->value()), config->timing,
                                         std::move(stop), std::move(slot)),
                 asio::detached);
}

asio::awaitable<void> handle_bootstrap(std::shared_ptr<const AgentConfig> config, std::shared_ptr<Control> control) {
  std::function<Result<std::string>()> bootstrap = config->hooks.bootstrap;
  auto outcome = co_await run_blocking(config->blocking, std::move(bootstrap), config->timing.bootstrap);
  control->bootstrapping = false;
  const bool ok = outcome && *outcome;
  const std::string text = !outcome ? std::string("补开超时") : ok ? outcome->value() : outcome->error();
  log::info(kLogTarget, std::string("[tunnel] 远程补开结果 ok=") + (ok ? "true" : "false") + " log=" + text);
  co_await send_text(*control, bootstrap_result_message(text, ok), "[tunnel] 回报免密准备结果时写入失败: ");
}

// A wait in slices of at most a second, so that a stop is seen soon.
asio::awaitable<void> pause(const AgentStop& stop, std::chrono::milliseconds delay) {
  constexpr std::chrono::milliseconds kSlice{1000};
  for (auto left = delay; left.count() > 0 && !stop.stopped(); left -= std::min(left, kSlice))
    co_await sleep_for(std::min(left, kSlice));
}

}  // namespace

void AgentStop::stop() {
  std::map<std::uint64_t, std::function<void()>> closers;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    closers.swap(closers_);
  }
  for (auto& [id, closer] : closers) closer();
}

std::uint64_t AgentStop::on_stop(std::function<void()> closer) {
  {
    std::lock_guard lock(mutex_);
    if (!stopped_) {
      closers_.emplace(next_, std::move(closer));
      return next_++;
    }
  }
  closer();
  return 0;
}

void AgentStop::forget(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  closers_.erase(id);
}

PortPolicy::PortPolicy(std::set<std::uint16_t> enabled) : enabled_(std::move(enabled)) {}

PortPolicy PortPolicy::from_setting(std::string_view text) {
  std::set<std::uint16_t> ports;
  while (!text.empty()) {
    const auto comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    const auto port = ws::parse_decimal(item);
    if (port && *port >= 1 && *port <= 65535 && item.front() != '+') ports.insert(static_cast<std::uint16_t>(*port));
  }
  return PortPolicy(std::move(ports));
}

PortPolicy PortPolicy::from_env() {
  const char* setting = std::getenv("ZEMBRIK_TUNNEL_PORTS");
  return from_setting(setting ? setting : "");
}

AgentHooks platform_agent_hooks() {
  AgentHooks hooks;
  hooks.credential = [] { return account::load_device_credential(); };
  hooks.publish_ready = [](bool) {};
  hooks.repair = [](std::uint16_t) -> Result<std::string> { return Error{std::string(kUnsupported)}; };
  hooks.bootstrap = []() -> Result<std::string> { return Error{std::string(kUnsupported)}; };
  return hooks;
}

bool Backoff::after_refusal() {
  short_count = 0;
  delay = std::min(2 * delay, kLongestDelay);
  return refused_count++ == 0;
}

bool Backoff::after_session(bool connected, std::uint64_t lasted_seconds) {
  refused_count = 0;
  if (!connected || lasted_seconds >= kShortSession) {
    short_count = 0;
    delay = 3;
    return false;
  }
  ++short_count;
  delay = std::min(2 * delay, kLongestDelay);
  return short_count == 3;
}

asio::awaitable<Result<tcp::socket>> dial_loopback(std::string_view host, std::uint16_t port,
                                                   std::chrono::milliseconds limit) {
  if (host != "127.0.0.1" && host != "localhost" && host != "::1")
    co_return Error{"只允许连接本机回环地址，收到 " + std::string(host), ErrorKind::invalid_argument};
  if (port == 0) co_return Error{"端口不合法", ErrorKind::invalid_argument};
  auto opened = open_tcp_socket(co_await asio::this_coro::executor);
  if (!opened) co_return Error{"连接本机 " + std::to_string(port) + " 端口失败（" + opened.error() + "）。请确认对方已开启「远程桌面」。"};
  tcp::socket socket = std::move(opened.value());
  const tcp::endpoint target(asio::ip::address_v4::loopback(), port);
  const auto connected = co_await within(socket.async_connect(target, kTuple), limit);
  if (!connected)
    co_return Error{"连接本机 " + std::to_string(port) + " 端口超时。请确认对方已开启「远程桌面」。", ErrorKind::timed_out};
  if (const auto [ec] = *connected; ec)
    co_return Error{"连接本机 " + std::to_string(port) + " 端口失败（" + ec.message() + "）。请确认对方已开启「远程桌面」。",
                    ErrorKind::refused};
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  co_return std::move(socket);
}

asio::awaitable<Status> tunnel_agent_session(std::shared_ptr<const AgentConfig> config, std::shared_ptr<AgentStop> stop,
                                             std::string credential, bool& connected) {
  auto opened = co_await within(
      ws::ws_connect(config->base, std::string(kAgentControlPath), credential_header(credential)),
      config->timing.relay_upgrade);
  if (!opened) co_return Error{"连接中继超时", ErrorKind::timed_out};
  if (!*opened) co_return opened->failure();
  const auto control = std::make_shared<Control>(std::move(opened->value()));
  // However the session ends, the channel closes; tasks still holding it
  // find their sends failing.
  struct Closer {
    Control& control;
    AgentStop& stop;
    std::uint64_t id;
    ~Closer() {
      stop.forget(id);
      control.stream.close();
    }
  };
  const std::uint64_t stop_id = stop->on_stop([weak = std::weak_ptr(control)] {
    if (const auto open = weak.lock()) open->stream.close();
  });
  Closer closer{*control, *stop, stop_id};

  auto first = co_await within(control->stream.async_read(), config->timing.hello);
  if (!first) co_return Error{"等待 hello 超时", ErrorKind::timed_out};
  if (!*first) co_return first->failure();
  if (first->value().kind != ws::WsMessage::Kind::text)
    co_return Error{"控制通道首帧类型不对: " + ws::describe(first->value()), ErrorKind::invalid_data};
  if (read_control_message(first->value().payload).kind != ControlMessage::Kind::hello)
    co_return Error{"控制通道首帧不是 hello: " + first->value().payload, ErrorKind::invalid_data};

  connected = true;
  log::info(kLogTarget, "[tunnel] 被控端控制通道已建立，本机可被远程桌面连接");
  config->hooks.publish_ready(true);

  for (;;) {
    auto next = co_await within(control->stream.async_read(), config->timing.control_idle);
    if (!next) {
      if (const Status sent = co_await control->stream.async_send(ws::Opcode::ping, ""); !sent) co_return sent;
      continue;
    }
    if (!*next) co_return next->failure();
    const ws::WsMessage& message = next->value();
    if (message.kind == ws::WsMessage::Kind::close) co_return Status{};
    // The client has answered a Ping already; Pong and Binary mean nothing here.
    if (message.kind != ws::WsMessage::Kind::text) continue;
    ControlMessage request = read_control_message(message.payload);
    if (request.kind == ControlMessage::Kind::bootstrap) {
      if (control->bootstrapping.exchange(true)) continue;  // one at a time; the running one answers
      asio::co_spawn(asio::make_strand(co_await asio::this_coro::executor), handle_bootstrap(config, control),
                     asio::detached);
    } else if (request.kind == ControlMessage::Kind::dial) {
      if (control->channels.fetch_add(1) >= config->max_channels) {
        --control->channels;
        co_await report_dial_failed(*control, request.dial.conn, "本机隧道连接过多");
        continue;
      }
      ChannelSlot slot(control);
      asio::co_spawn(asio::make_strand(co_await asio::this_coro::executor),
                     handle_dial(config, stop, control, credential, std::move(request.dial), std::move(slot)),
                     asio::detached);
    }
  }
}

asio::awaitable<void> tunnel_agent_supervisor(std::shared_ptr<const AgentConfig> config,
                                              std::shared_ptr<AgentStop> stop) {
  Backoff backoff;
  while (!stop->stopped()) {
    std::function<std::optional<std::string>()> load = config->hooks.credential;
    auto credential = co_await run_blocking(config->blocking, std::move(load), std::chrono::milliseconds(30000));
    if (!credential || !*credential) {
      config->hooks.publish_ready(false);
      co_await pause(*stop, config->timing.no_credential);
      continue;
    }
    const auto started = std::chrono::steady_clock::now();
    bool connected = false;
    const Status ended = co_await tunnel_agent_session(config, stop, std::move(**credential), connected);
    config->hooks.publish_ready(false);
    if (!ended && !connected && ended.kind() == ErrorKind::refused) {
      if (backoff.after_refusal())
        log::warn(kLogTarget, "[tunnel] 中继不接受本机设备凭据（" + ended.error() +
                                  "）→ 控制通道放慢重试（最长每 30 秒一次），重新登记本机后恢复");
      co_await pause(*stop, config->timing.second * static_cast<long>(backoff.delay));
      continue;
    }
    if (ended) {
      log::info(kLogTarget, "[tunnel] 被控端控制通道正常结束");
    } else {
      log::warn(kLogTarget, "[tunnel] 被控端控制通道断开: " + ended.error());
    }
    const auto lasted = static_cast<std::uint64_t>((std::chrono::steady_clock::now() - started) / config->timing.second);
    if (backoff.after_session(connected, lasted)) {
      log::warn(kLogTarget, "[tunnel] 控制通道连续 " + std::to_string(backoff.short_count) + " 次刚建立就被断开（每次都在 " +
                                std::to_string(kShortSession) +
                                " 秒内）。这通常意味着同一台机器上还有另一个 ZembrikShell 实例，两个实例共用同一个设备身份、"
                                "互相把对方顶下线。请退出多余的实例（任务管理器里看有几个 ZembrikShell 进程）。");
    }
    co_await pause(*stop, config->timing.second * static_cast<long>(backoff.delay));
  }
}

void start_tunnel_agent(App& app, AgentHooks hooks) {
  const auto base = ws::parse_base_url(account::devices_base_url());
  if (!base) {
    log::error(kLogTarget, "[tunnel] 中继基址解析失败，控制通道不会启动: " + base.error());
    return;
  }
  auto config = std::make_shared<AgentConfig>();
  config->base = base.value();
  config->ports = PortPolicy::from_env();
  config->hooks = std::move(hooks);
  config->blocking = app.blocking_pool().get_executor();
  auto stop = std::make_shared<AgentStop>();
  quit::add_end_step(app, [stop](quit::Ending) { stop->stop(); });
  asio::co_spawn(asio::make_strand(app.runtime()), tunnel_agent_supervisor(std::move(config), std::move(stop)),
                 asio::detached);
}

}  // namespace corvix::tunnel
