#include "push/session_setup.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "capture/output_mapping.h"
#include "files/file_channel.h"
#include "input/viewer_requests.h"
#include "platform/files.h"
#include "support/log_line.h"
#include "vorlink/direct_link.h"
#include "vorlink/route.h"
#include "vorlink/socket_address.h"

namespace quenlo::push {

namespace {

using namespace std::chrono_literals;
using support::log_line;

constexpr int kOpenTries = 15;
constexpr auto kPlainConnectTimeout = 3s;
constexpr std::uint64_t kTargetFileLimit = 64 * 1024;

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

void start_sender(SessionLinks& links, std::unique_ptr<vorlink::StreamConn> connection,
                  std::optional<support::PushTarget> reconnect, const LinkSetup& link_setup,
                  session::EncoderPipeline& pipeline) {
  SenderSetup setup;
  setup.connection = std::move(connection);
  setup.ready_file = link_setup.args.ready_file;
  setup.log = [](std::string_view line) { log_line(line); };
  if (reconnect) {
    setup.reconnect = [stop = link_setup.stop, target = *reconnect, deadline = link_setup.args.deadline,
                       env = link_setup.env](SenderStats& stats, std::uint64_t false_reconnects,
                                             const std::function<void()>& trying) {
      // The input channel closing ends the session: no new stream is worth making then.
      const ReconnectHooks hooks{[] { return input::viewer_requests().input_closed.load(); }, trying};
      return connect_push(target, stats, false_reconnects, *stop, deadline, env, hooks);
    };
  }
  links.sender = PushSender::start(std::move(setup));
  pipeline.attach_queue(&links.sender->queue());
}

std::unique_ptr<vorlink::StreamConn> try_direct_link(const support::PushTarget& target, SessionLinks& links) {
  const auto relay = vorlink::parse_socket_address(target.addr.text);
  if (!relay) return nullptr;
  vorlink::DirectLinkConfig config;
  config.room = *target.room;
  config.token = target.token.value_or("");
  config.relay_addr = *relay;
  config.stun_server = *relay;  // the relay answers STUN on its own port
  config.role = "host";
  config.seed = vorlink::next_attempt_seed();
  config.pid = static_cast<std::uint32_t>(::getpid());
  config.enabled = vorlink::direct_link_enabled();
  config.relay_is_quic = true;
  vorlink::DirectOutcome outcome = vorlink::establish_direct_link(config);
  if (auto* fallback = std::get_if<vorlink::Fallback>(&outcome)) {
    log_line("推流：直连未成（" + fallback->reason + "）→ 照常走中继");
    return nullptr;
  }
  auto* connected = std::get_if<vorlink::Connected>(&outcome);
  if (!connected) return nullptr;  // switched off: nothing to say
  log_line("推流：打洞直连已建立（" + std::string(vorlink::route_kind_name(connected->link.route)) +
           "）→ 画面走直连，中继仅剩 input/clip/file");
  links.direct_closer = std::move(connected->link.closer);
  return std::move(connected->link.stream);
}

}  // namespace

std::optional<SessionCapture> open_session_capture(std::uint32_t output_index,
                                                   const std::function<bool(std::chrono::milliseconds)>& ending) {
  auto source = cap::X11OutputSource::from_environment();
  if (!source) {
    log_line("打不开 X 显示：" + source.error() + " —— 不在桌面会话时就是这个结果");
    return std::nullopt;
  }
  SessionCapture opened_capture;
  opened_capture.source = std::move(source).value();
  opened_capture.output_index = output_index;
  for (int attempt = 1; attempt <= kOpenTries; ++attempt) {
    auto opened = opened_capture.source->open_x11_output(output_index);
    if (opened) {
      opened_capture.capture = std::move(opened).value();
      if (attempt > 1)
        log_line("DuplicateOutput 第 " + std::to_string(attempt) + " 次尝试成功（桌面刚切换过时头几次失败属正常）");
      break;
    }
    if (opened.kind() == zembrik::ErrorKind::not_found || attempt == kOpenTries) {
      log_line("DuplicateOutput 失败：" + opened.error() + " —— 不在桌面会话时就是这个结果");
      return std::nullopt;
    }
    log_line("DuplicateOutput 失败：" + opened.error() + "（第 " + std::to_string(attempt) + "/" +
             std::to_string(kOpenTries) + " 次），桌面可能正在切换，500ms 后重试");
    if (ending(500ms)) return std::nullopt;
  }
  opened_capture.size = opened_capture.capture->mode();
  log_line("已打开 duplication：" + std::to_string(opened_capture.size.width) + "x" +
           std::to_string(opened_capture.size.height));
  install_capture_mapping(opened_capture);
  return opened_capture;
}

void install_capture_mapping(const SessionCapture& capture) {
  const auto& output = *capture.capture;
  const auto mapping = cap::compute_output_mapping(output.desktop(), output.monitor(), output.captured(),
                                                   static_cast<std::int32_t>(capture.size.width),
                                                   static_cast<std::int32_t>(capture.size.height));
  log_line(cap::describe_output_mapping(mapping));
  cap::install_output_mapping(mapping);
}

std::optional<support::PushTarget> read_push_target(const PushSessionArgs& args) {
  std::string text;
  if (args.target_text) {
    log_line("推流：目标来自命令行（desk-host 模式）");
    text = trimmed(*args.target_text);
  } else {
    auto read = platform::read_file_capped(args.target_file, kTargetFileLimit);
    if (!read) {
      if (!std::filesystem::exists(args.target_file)) {
        log_line("推流：" + args.target_file.string() + " 不存在 → 本轮不推流");
      } else {
        log_line("推流：读 " + args.target_file.string() + " 失败：" + read.error());
      }
      return std::nullopt;
    }
    text = trimmed(read.value().bytes);
  }
  if (text.empty()) {
    log_line("推流：目标是空的 → 本轮不推流");
    return std::nullopt;
  }
  log_line("推流：目标 = " + shown_target(text));
  auto target = support::parse_push_target(text);
  if (!target) {
    log_line("推流目标「" + shown_target(text) + "」解析失败：" + target.error());
    return std::nullopt;
  }
  return std::move(target).value();
}

SessionLinks connect_session_links(const support::PushTarget& target, const LinkSetup& setup,
                                   session::EncoderPipeline& pipeline) {
  SessionLinks links;
  const std::string& address = target.addr.text;
  if (!target.room) {
    auto plain = connect_plain(target.addr, kPlainConnectTimeout);
    if (!plain) {
      log_line("推流连接 " + address + " 失败：" + plain.error() + "（本轮降级为只采集）");
      return links;
    }
    log_line("推流已连接 → " + address);
    start_sender(links, std::move(plain).value(), std::nullopt, setup, pipeline);
    links.input = input::InputChannel::start_direct(address);
    return links;
  }
  std::unique_ptr<vorlink::StreamConn> stream = try_direct_link(target, links);
  if (stream) {
    // The stream goes over the direct link; the side channels still go to the relay.
  } else if (auto quic = connect_relay_quic(target, "stream", setup.env)) {
    log_line("推流已连中继 " + address + " 房间 " + *target.room + " → QUIC 出画面（加密）");
    stream = std::move(quic).value();
  } else {
    stream = connect_push_tcp(target, quic.error(), setup.env);
  }
  if (!stream) return links;
  start_sender(links, std::move(stream), target, setup, pipeline);
  links.input = input::InputChannel::start_relay(target.addr, *target.room, target.token);
  links.clip = clip::connect_clip_channel(target.addr, *target.room, target.token, {});
  files::connect_file_channel(target.addr, *target.room, target.token);
  return links;
}

}  // namespace quenlo::push
