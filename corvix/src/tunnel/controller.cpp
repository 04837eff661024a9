#include "tunnel/controller.h"

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

#include "account/devices_client.h"
#include "account/service_api.h"
#include "base/log.h"
#include "base/record/record.h"
#include "base/unicode_text.h"
#include "core/app.h"
#include "core/event_names.h"
#include "core/quit.h"
#include "net/ws/stream.h"
#include "platform/socket_owner.h"
#include "tunnel/as_tuple.h"
#include "tunnel/byte_pump.h"
#include "tunnel/log_target.h"
#include "tunnel/protocol.h"
#include "tunnel/sockets.h"

namespace corvix::tunnel {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {


std::string lower_host(std::string_view host) {
  std::string text(ws::bare_host(host));
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

TunnelEvent event_of(const ControllerTunnelParams& params, std::string state, std::string_view code = {},
                     std::string_view message = {}) {
  return TunnelEvent{params.local_port, params.device_id, std::move(state), std::string(code), std::string(message)};
}

// Built outside the coroutines: g++ 12 cannot take braced lists of string
// literals into a coroutine's frame.
net::HeaderList controller_headers(const ControllerTunnelParams& params) {
  return {{"X-Zembrik-Sid", params.sid}, {"X-Control-Ticket", params.ticket}};
}

// One accepted local connection and its relay channel.
struct Connection {
  explicit Connection(const asio::any_io_executor& strand_of) : gate(strand_of) {}
  asio::steady_timer gate;  // the upgrade's limit; cancelled to abort it
  std::shared_ptr<BytePump> pump;
  bool aborted = false;
};

}  // namespace

std::pair<std::string, std::string> tunnel_error_from_body(std::string_view failure) {
  const account::ErrorBody body = account::parse_error_body(failure);
  if (body.code == "unknown") return {"transport_error", std::string(failure)};
  return {body.code, body.description};
}

// One open tunnel: its listener and accept task, and its live connections.
class Tunnel : public std::enable_shared_from_this<Tunnel> {
 public:
  Tunnel(asio::any_io_executor runtime, tcp::acceptor acceptor, ControllerTunnelParams params, TunnelEventSink emit,
         TunnelController::Options options, std::weak_ptr<TunnelController::Registry> registry)
      : runtime_(std::move(runtime)),
        acceptor_(std::move(acceptor)),
        params_(std::move(params)),
        emit_(std::move(emit)),
        options_(options),
        registry_(std::move(registry)) {}

  void start() { asio::co_spawn(acceptor_.get_executor(), accept_loop(shared_from_this()), asio::detached); }

  // Ends the accept task and cuts every connection; from any thread.
  void shut_down() {
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] { self->stop_here(); });
  }

 private:
  void stop_here() {
    stopped_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    for (auto& [id, entry] : connections_) abort(entry);
    connections_.clear();
  }

  static void abort(const std::pair<asio::any_io_executor, std::shared_ptr<Connection>>& entry) {
    asio::post(entry.first, [connection = entry.second] {
      connection->aborted = true;
      connection->gate.cancel();
      if (connection->pump) connection->pump->stop();
    });
  }

  asio::awaitable<void> accept_loop(std::shared_ptr<Tunnel> self);
  asio::awaitable<void> connection_session(std::shared_ptr<Tunnel> self, std::uint64_t id,
                                           std::shared_ptr<Connection> connection, tcp::socket local);
  bool from_own_user(const tcp::socket& socket) const;
  void drop_from_registry();

  asio::any_io_executor runtime_;
  tcp::acceptor acceptor_;  // on the tunnel's strand, like everything below
  const ControllerTunnelParams params_;
  const TunnelEventSink emit_;
  const TunnelController::Options options_;
  const std::weak_ptr<TunnelController::Registry> registry_;
  std::map<std::uint64_t, std::pair<asio::any_io_executor, std::shared_ptr<Connection>>> connections_;
  std::uint64_t next_id_ = 0;
  bool stopped_ = false;
};

struct TunnelController::Registry {
  std::mutex mutex;
  std::map<std::uint16_t, std::shared_ptr<Tunnel>> tunnels;
};

bool Tunnel::from_own_user(const tcp::socket& socket) const {
  boost::system::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (ec || !peer.address().is_v4()) return false;
  const auto local = socket.local_endpoint(ec);
  if (ec || !local.address().is_v4()) return false;
  const auto owner = platform::local_peer_uid({peer.address().to_v4().to_uint(), peer.port()},
                                              {local.address().to_v4().to_uint(), local.port()});
  if (!owner) {
    log::warn(kLogTarget, "[tunnel] 无法确认本地连接的用户，已拒绝: " + owner.error());
    return false;
  }
  if (owner.value() != ::geteuid()) {
    log::warn(kLogTarget, "[tunnel] 拒绝本机其他用户的连接 uid=" + std::to_string(owner.value()) +
                              " 端口=" + std::to_string(params_.local_port));
    return false;
  }
  return true;
}

void Tunnel::drop_from_registry() {
  const auto registry = registry_.lock();
  if (!registry) return;
  std::lock_guard lock(registry->mutex);
  const auto found = registry->tunnels.find(params_.local_port);
  if (found != registry->tunnels.end() && found->second.get() == this) registry->tunnels.erase(found);
}

asio::awaitable<void> Tunnel::accept_loop(std::shared_ptr<Tunnel> self) {
  for (;;) {
    const auto strand = asio::make_strand(runtime_);
    auto accepted = co_await accept_connection(acceptor_, strand);
    if (stopped_) break;
    if (!accepted) {
      log::warn(kLogTarget, "[tunnel] 本地转发 accept 失败: " + accepted.error());
      emit_(event_of(params_, "error", kAcceptFailed, accepted.error()));
      drop_from_registry();
      stop_here();
      break;
    }
    tcp::socket socket = std::move(accepted.value());
    if (!from_own_user(socket)) continue;  // the socket closes here
    if (connections_.size() >= options_.max_connections) {
      log::warn(kLogTarget, "[tunnel] 本地转发连接数已达上限 " + std::to_string(options_.max_connections) +
                                "，拒绝新连接 端口=" + std::to_string(params_.local_port));
      continue;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const std::uint64_t id = next_id_++;
    auto connection = std::make_shared<Connection>(strand);
    connections_.emplace(id, std::pair{asio::any_io_executor(strand), connection});
    asio::co_spawn(strand, connection_session(self, id, std::move(connection), std::move(socket)), asio::detached);
  }
  log::debug(kLogTarget, "[tunnel] 本地转发 accept 循环退出");
}

asio::awaitable<void> Tunnel::connection_session(std::shared_ptr<Tunnel> self, std::uint64_t id,
                                                 std::shared_ptr<Connection> connection, tcp::socket local) {
  // Leaves the tunnel's table however it ends.
  struct Reap {
    std::shared_ptr<Tunnel> tunnel;
    std::uint64_t id;
    ~Reap() {
      asio::post(tunnel->acceptor_.get_executor(), [tunnel = tunnel, id = id] { tunnel->connections_.erase(id); });
    }
  } reap{self, id};

  const std::string& device = params_.device_id;
  connection->gate.expires_after(options_.timing.relay_upgrade);
  auto opened = co_await (ws::ws_connect(params_.base, controller_path(device, params_.target_port),
                                         controller_headers(params_)) ||
                          connection->gate.async_wait(kTuple));
  if (connection->aborted) co_return;
  std::optional<std::string> failure;
  if (opened.index() == 1) {
    failure = "建立中继连接超时";
  } else if (!std::get<0>(opened)) {
    failure = std::get<0>(opened).error();
  }
  if (failure) {
    const auto [code, message] = tunnel_error_from_body(*failure);
    log::warn(kLogTarget, "[tunnel] 中继建链失败 device=" + device + " : " + *failure);
    emit_(event_of(params_, "error", code, message));
    co_return;
  }

  emit_(event_of(params_, "open"));
  log::info(kLogTarget, "[tunnel] 中继数据通道已建立 device=" + device);
  connection->pump = std::make_shared<BytePump>(std::move(local), std::move(std::get<0>(opened).value()), options_.timing);
  const auto ended = co_await connection->pump->run();
  connection->pump.reset();
  if (connection->aborted) co_return;
  if (!ended) {
    log::info(kLogTarget, "[tunnel] 中继会话正常结束 device=" + device);
    emit_(event_of(params_, "closed"));
  } else if (ended->kind == TunnelError::Kind::relay) {
    log::warn(kLogTarget, "[tunnel] 中继会话失败 device=" + device + " code=" + ended->code + ": " + ended->message);
    emit_(event_of(params_, "error", ended->code, ended->message));
  } else {
    log::warn(kLogTarget, "[tunnel] 中继会话中断 device=" + device + ": " + ended->text);
    emit_(event_of(params_, "closed", kConnectionLost, ended->text));
  }
}

TunnelController::TunnelController(asio::any_io_executor runtime, TunnelEventSink emit, Options options)
    : runtime_(std::move(runtime)), emit_(std::move(emit)), options_(options), registry_(std::make_shared<Registry>()) {}

TunnelController::~TunnelController() { close_all(); }

TunnelController& TunnelController::of(App& app) {
  static std::mutex creating;
  std::lock_guard lock(creating);
  if (auto existing = app.state<TunnelController>()) return *existing;
  // Written from the record, so that its keys keep their order: port, device_id, state, code, message.
  auto emit = [&app](const TunnelEvent& event) {
    app.emit_text(events::kDevicesTunnel, record::to_text(event, record::Style::compact));
  };
  auto made = std::make_shared<TunnelController>(app.runtime().get_executor(), std::move(emit), Options{});
  app.manage(made);
  quit::add_end_step(app, [weak = std::weak_ptr(made)](quit::Ending) {
    if (const auto controller = weak.lock()) controller->close_all();
  });
  return *made;
}

Result<std::uint16_t> TunnelController::open(const OpenTunnelRequest& request) {
  const std::uint16_t target_port = request.target_port.value_or(kRdpPort);
  if (target_port == 0) return Error{account::error_json("invalid_request", "端口不合法"), ErrorKind::invalid_argument};

  const auto configured = ws::parse_base_url(account::devices_base_url());
  if (!configured) return configured.failure();
  ws::BaseUrl base = configured.value();
  if (request.base_url && !trim_white_space(*request.base_url).empty()) {
    auto given = ws::parse_base_url(*request.base_url);
    if (!given) return given.failure();
    // The session token and the ticket go only to our own service, and not in
    // the clear when the service itself is reached over TLS.
    if (lower_host(given.value().host) != lower_host(base.host) || (base.tls && !given.value().tls))
      return Error{"中继地址只能是本服务的地址: " + given.value().host, ErrorKind::invalid_argument};
    base = std::move(given.value());
  }

  const auto strand = asio::make_strand(runtime_);
  auto listener = listen_loopback(strand);
  if (!listener) return Error{"无法在本机开启转发端口: " + listener.error()};
  boost::system::error_code ec;
  const auto address = listener.value().local_endpoint(ec);
  if (ec) return Error{"读取转发端口失败: " + ec.message()};

  ControllerTunnelParams params{std::move(base), request.sid, request.ticket, request.device_id, target_port,
                                address.port()};
  auto tunnel = std::make_shared<Tunnel>(runtime_, std::move(listener.value()), std::move(params), emit_, options_,
                                         registry_);
  std::shared_ptr<Tunnel> replaced;
  {
    std::lock_guard lock(registry_->mutex);
    auto& slot = registry_->tunnels[address.port()];
    replaced = std::exchange(slot, tunnel);
  }
  if (replaced) replaced->shut_down();
  tunnel->start();
  log::info(kLogTarget, "[tunnel] 控制端本地转发已就绪 127.0.0.1:" + std::to_string(address.port()));
  return address.port();
}

bool TunnelController::close(std::uint16_t port) {
  std::shared_ptr<Tunnel> tunnel;
  {
    std::lock_guard lock(registry_->mutex);
    const auto found = registry_->tunnels.find(port);
    if (found == registry_->tunnels.end()) return false;
    tunnel = std::move(found->second);
    registry_->tunnels.erase(found);
  }
  tunnel->shut_down();
  log::info(kLogTarget, "[tunnel] 控制端本地转发已关闭 127.0.0.1:" + std::to_string(port));
  return true;
}

void TunnelController::close_all() {
  std::map<std::uint16_t, std::shared_ptr<Tunnel>> tunnels;
  {
    std::lock_guard lock(registry_->mutex);
    tunnels.swap(registry_->tunnels);
  }
  for (auto& [port, tunnel] : tunnels) tunnel->shut_down();
}

}  // namespace corvix::tunnel
