#include "input/input_channel.h"

#include <sys/socket.h>

#include <charconv>

#include "input/input_executor.h"
#include "support/log_line.h"

namespace quenlo::input {

std::optional<support::SocketAddress> input_address_of_receiver(const support::SocketAddress& receiver) {
  const auto colon = receiver.text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  unsigned port = 0;
  const char* begin = receiver.text.data() + colon + 1;
  const char* end = receiver.text.data() + receiver.text.size();
  if (auto [at, error] = std::from_chars(begin, end, port); error != std::errc{} || at != end || port > 65535)
    return std::nullopt;
  return support::SocketAddress{receiver.text.substr(0, colon + 1) + std::to_string(std::min(port + 1, 65535u))};
}

std::unique_ptr<InputChannel> InputChannel::start(InputContext context, support::SocketAddress address,
                                                  std::optional<side_channel::RelayChannel> relay,
                                                  side_channel::ConnectPolicy policy) {
  std::unique_ptr<InputChannel> channel(new InputChannel);
  channel->thread_ = std::thread(&InputChannel::run, channel.get(), std::move(context), std::move(address),
                                 std::move(relay), policy);
  return channel;
}

std::unique_ptr<InputChannel> InputChannel::start_relay(const support::SocketAddress& relay, std::string room,
                                                        std::optional<std::string> ticket,
                                                        side_channel::ConnectPolicy policy) {
  return start(process_input_context(nullptr), relay,
               side_channel::RelayChannel{relay, std::move(room), std::move(ticket), "input"}, policy);
}

std::unique_ptr<InputChannel> InputChannel::start_direct(std::string_view receiver, side_channel::ConnectPolicy policy) {
  auto resolved = support::resolve_host_port(receiver);
  if (!resolved) {
    support::log_line("输入通道：推流目标「" + std::string(receiver) + "」不是 host:port：" + resolved.error());
    return nullptr;
  }
  auto address = input_address_of_receiver(resolved.value());
  if (!address) return nullptr;
  return start(process_input_context(nullptr), *address, std::nullopt, policy);
}

InputChannel::~InputChannel() {
  stop_.raise();
  {
    std::lock_guard lock(socket_lock_);
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);  // ends the blocked read
  }
  if (thread_.joinable()) thread_.join();
}

void InputChannel::run(InputContext context, support::SocketAddress address,
                       std::optional<side_channel::RelayChannel> relay, side_channel::ConnectPolicy policy) {
  struct Finished {
    std::atomic<bool>& flag;
    ~Finished() { flag.store(true); }
  } finished{finished_};
  const bool through_relay = relay.has_value();
  auto connected = side_channel::connect_with_retries(
      address, policy,
      [&](int attempt, const zembrik::Error& error) {
        if (attempt % 4 != 1) return;  // attempts 1, 5 and 9
        context.log(std::string(through_relay ? "输入通道连中继 " : "输入通道连接 ") + address.text + " 失败（第 " +
                    std::to_string(attempt) + " 次）：" + error.message);
      },
      stop_);
  if (!connected) {
    if (connected.kind() == zembrik::ErrorKind::aborted) return;
    context.log(through_relay ? "输入通道连不上中继 → 本轮只有画面，没有输入回传" : "输入通道连不上 → 本轮只有画面，没有输入回传");
    return;
  }
  platform::UniqueFd fd = std::move(connected.value());
  {
    std::lock_guard lock(socket_lock_);
    socket_ = fd.get();
  }
  struct Forget {
    InputChannel& channel;
    platform::UniqueFd& fd;
    ~Forget() {
      std::lock_guard lock(channel.socket_lock_);
      channel.socket_ = -1;
      fd.reset();
    }
  } forget{*this, fd};
  if (stop_.raised()) return;
  if (through_relay) {
    const std::string line = side_channel::host_handshake_line(*relay);
    if (auto written = side_channel::write_all(fd.get(), std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()),
                                          policy.connect_timeout);
        !written) {
      context.log("输入通道握手写失败：" + written.error());
      return;
    }
    context.log("输入通道已连中继 → " + address.text + " 房间 " + relay->room);
  } else {
    context.log("输入通道已连上 → " + address.text);
  }
  std::unique_ptr<DesktopSink> desktop;
  if (!context.sink) {
    auto opened = DesktopSink::open();
    if (opened) {
      desktop = std::move(opened.value());
      context.sink = desktop.get();
    } else {
      context.log("输入注入不可用：" + opened.error());
    }
  }
  execute_input_commands(fd.get(), through_relay ? "中继" : address.text, context);
  // However the connection ended (the viewer gone, the session's end), no
  // key or button that the viewer pressed stays down.
  if (desktop)
    if (const std::size_t released = desktop->release_held(); released > 0)
      context.log("输入通道结束：松开控制端还按着的 " + std::to_string(released) + " 个键/鼠标键");
}

}  // namespace quenlo::input
