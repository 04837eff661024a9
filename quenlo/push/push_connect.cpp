#include "push/push_connect.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/files.h"
#include "support/agent_dir.h"
#include "support/log_line.h"
#include "support/settings_file.h"
#include "vorlink/relay_stream.h"
#include "vorlink/tcp_stream.h"

namespace quenlo::push {

namespace {

using zembrik::Error;

// The port of "host:port" or "[v6]:port": the relay's QUIC listens on it too.
std::string port_of(std::string_view address) {
  const auto colon = address.rfind(':');
  return colon == std::string_view::npos ? std::string(address) : std::string(address.substr(colon + 1));
}

constexpr std::uint64_t kCaFileLimit = 64 * 1024;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<std::string> settings_text(const std::filesystem::path& folder) {
  auto read = platform::read_file_capped(folder / support::kEncoderSettingsName, support::kSettingsFileLimit);
  if (!read || read.value().too_large) return std::nullopt;
  return std::move(read.value().bytes);
}

std::string handshake_of(const support::PushTarget& target, std::string_view channel) {
  return side_channel::host_handshake_line({target.addr, target.room.value_or(""), target.token, std::string(channel)});
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

constexpr std::chrono::milliseconds kEndingCheckEvery{50};

// Waits `wait`; true as soon as `stop` is raised or `ending` says so.
bool wait_ends(const side_channel::StopFlag& stop, std::chrono::milliseconds wait, const std::function<bool()>& ending) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (ending && ending()) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (stop.wait_for(std::min(left, kEndingCheckEvery))) return true;
  }
}

}  // namespace

RelayTrust read_relay_trust(const std::filesystem::path& folder) {
  RelayTrust trust;
  if (auto ca = platform::read_file_capped(folder / kRelayCaName, kCaFileLimit); ca && !ca.value().too_large)
    trust.ca_pem = std::move(ca.value().bytes);
  if (auto text = settings_text(folder)) {
    for (const auto& line : support::parse_settings(*text)) {
      if (line.key == "relay_name" && !line.value.empty()) {
        trust.server_name = line.value;
        break;
      }
    }
  }
  return trust;
}

bool plain_fallback_allowed(const std::optional<std::string>& text) {
  if (!text) return true;
  for (const auto& line : support::parse_settings(*text)) {
    if (line.key != "plain_fallback") continue;
    const std::string value = lower(line.value);
    return value != "0" && value != "no" && value != "off" && value != "false";
  }
  return true;
}

std::atomic<std::uint64_t>& plain_fallback_count() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

PushEnvironment process_push_environment() {
  return {support::exe_dir(), [](std::string_view line) { support::log_line(line); }};
}

zembrik::Result<std::unique_ptr<vorlink::StreamConn>> connect_relay_quic(const support::PushTarget& target,
                                                                         std::string_view channel,
                                                                         const PushEnvironment& env) {
  RelayTrust trust = read_relay_trust(env.folder);
  if (!trust.ca_pem) return Error{"中继 CA 读不到（" + (env.folder / kRelayCaName).string() + "）"};
  vorlink::RelayQuicSettings settings{*trust.ca_pem, trust.server_name, std::string(kRelayAlpn), env.quic_step_timeout};
  auto stream = vorlink::connect_relay_stream(target.addr.text, settings);
  if (!stream) return stream.failure();
  const std::string line = handshake_of(target, channel);
  if (auto queued = stream.value()->write_all(bytes_of(line)); !queued) return queued.failure();
  return stream;
}

std::unique_ptr<vorlink::StreamConn> connect_push_tcp(const support::PushTarget& target, std::string_view quic_error,
                                                      const PushEnvironment& env) {
  const std::string& address = target.addr.text;
  if (!plain_fallback_allowed(settings_text(env.folder))) {
    env.log("★ 推流拒绝明文回退（plain_fallback=off）：QUIC 连中继 " + address + " 失败：" + std::string(quic_error) +
            " —— 本轮不出画面，稍后重试");
    return nullptr;
  }
  const std::uint64_t count = ++plain_fallback_count();
  auto failed = [&](const std::string& tcp_error) {
    env.log("★ 推流明文 TCP 回退也失败（累计明文回退 " + std::to_string(count) + " 次；QUIC：" +
            std::string(quic_error) + "；TCP：" + tcp_error + "）");
    return nullptr;
  };
  auto fd = side_channel::connect_tcp(target.addr, env.tcp_timeout);
  if (!fd) return failed(fd.error());
  auto stream = std::make_unique<vorlink::TcpStreamConn>(fd.value().release());
  (void)stream->set_nodelay(true);
  (void)stream->set_write_timeout(env.tcp_timeout);
  if (auto written = stream->write_all(bytes_of(handshake_of(target, "stream"))); !written)
    return failed(written.error());
  env.log("★ 推流第 " + std::to_string(count) + " 次回退明文 TCP（QUIC 连 " + address + " 失败：" +
          std::string(quic_error) + "）—— 画面未加密，请排查 UDP:" + port_of(address) + " 或写 plain_fallback=off 封掉明文");
  return stream;
}

zembrik::Result<std::unique_ptr<vorlink::StreamConn>> connect_plain(const support::SocketAddress& address,
                                                                    std::chrono::milliseconds timeout) {
  auto fd = side_channel::connect_tcp(address, timeout);
  if (!fd) return fd.failure();
  return std::unique_ptr<vorlink::StreamConn>(std::make_unique<vorlink::TcpStreamConn>(fd.value().release()));
}

std::chrono::milliseconds reconnect_floor(std::uint64_t false_reconnects) {
  static constexpr std::array<std::int64_t, 6> kFloors{500, 1500, 5000, 15000, 30000, 60000};
  return std::chrono::milliseconds(kFloors[std::min<std::uint64_t>(false_reconnects, kFloors.size() - 1)]);
}

std::chrono::milliseconds reconnect_wait(std::uint32_t attempt, std::uint64_t false_reconnects) {
  const std::chrono::milliseconds base{attempt <= 1 ? 500 : attempt == 2 ? 1500 : 5000};
  return std::max(base, reconnect_floor(false_reconnects));
}

std::unique_ptr<vorlink::StreamConn> connect_push(const support::PushTarget& target, SenderStats& stats,
                                                  std::uint64_t false_reconnects, const side_channel::StopFlag& stop,
                                                  std::chrono::steady_clock::time_point deadline,
                                                  const PushEnvironment& env, const ReconnectHooks& hooks) {
  for (std::uint32_t attempt = 1;; ++attempt) {
    const auto wait = reconnect_wait(attempt, false_reconnects);
    if (wait_ends(stop, wait, hooks.ending) || std::chrono::steady_clock::now() >= deadline) return nullptr;
    if (attempt == 1 && hooks.trying) hooks.trying();
    std::unique_ptr<vorlink::StreamConn> fresh;
    if (!target.room) {
      if (auto plain = connect_plain(target.addr, env.tcp_timeout)) fresh = std::move(plain).value();
    } else if (auto quic = connect_relay_quic(target, "stream", env)) {
      fresh = std::move(quic).value();
    } else {
      fresh = connect_push_tcp(target, quic.error(), env);
    }
    if (!fresh) continue;
    (void)fresh->set_nodelay(true);
    (void)fresh->set_write_timeout(kStreamWriteTimeout);
    ++stats.reconnects;
    stats.reconnected = true;
    env.log("推流已重连（第 " + std::to_string(attempt) + " 次尝试，等了 " + std::to_string(wait.count()) +
            "ms）→ 丢弃积压的 P 帧，等下一个 IDR "
            "续流；若紧接着又写失败，说明这条连接是假的（对面已不认这个房间），会按退避重排");
    return fresh;
  }
}

}  // namespace quenlo::push
