#include "session/stats_report.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <map>
#include <stop_token>
#include <thread>

#include "base/log.h"
#include "log_targets.h"
#include "net/http/client.h"
#include "net/ws/base_url.h"
#include "session/relay_channel.h"

namespace corvix::viewer::session {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;


}  // namespace

Status check_report_url(const std::string& url, const std::string& allowed_host) {
  auto base = ws::parse_base_url(url);
  if (!base || !(url.starts_with("https://") || url.starts_with("http://")))
    return Error{"报告地址不合法", ErrorKind::invalid_argument};
  if (allowed_host.empty() || base.value().host != allowed_host)
    return Error{"报告地址不是配置的服务主机", ErrorKind::invalid_argument};
  if (!base.value().tls)
    if (auto loopback = check_relay_transport(base.value(), false); !loopback)
      return Error{"报告地址必须是 https://（明文只用于本机回环）", ErrorKind::invalid_argument};
  return {};
}

std::string stats_report_json(const ViewerStats& s, const DecodeStats& d) {
  const std::map<std::string, std::uint64_t> numbers = {
      {"aus", s.aus.load()},         {"btnDown", s.btnDown.load()},   {"btnUp", s.btnUp.load()},
      {"bytes", s.bytes.load()},     {"caps", s.caps.load()},         {"cmds", s.cmds.load()},
      {"curPoses", s.curPoses.load()}, {"curShapes", s.curShapes.load()}, {"deepDupes", s.deepDupes.load()},
      {"drop", d.drop.load()},       {"dupes", s.dupes.load()},       {"frames", d.frames.load()},
      {"idrs", s.idrs.load()},       {"keyreqs", s.keyreqs.load()},   {"leg", s.leg.load()},
      {"noTex", 0},                  {"outs", d.outs.load()},         {"presented", s.presented.load()},
      {"quality", s.quality.load()},
  };
  std::map<std::string, std::string> all;
  for (const auto& [key, value] : numbers) all[key] = std::to_string(value);
  all["res"] = "[" + std::to_string(s.res_width.load()) + "," + std::to_string(s.res_height.load()) + "]";
  all["swDecode"] = d.swDecode.load() != 0 ? "true" : "false";
  std::string json = "{";
  for (const auto& [key, value] : all) json += (json.size() > 1 ? "," : "") + ("\"" + key + "\":" + value);
  return json + "}";
}

namespace {

// Posts the report once a second until the session stops or the task ends,
// one post after the other, each under a time-out; missed seconds are caught up.
void post_reports_until_stopped(const ReportLinks& links, const std::stop_token& ended) {
  auto due = std::chrono::steady_clock::now();
  while (!links.stop->raised() && !ended.stop_requested()) {
    if (std::chrono::steady_clock::now() < due) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    http::Request request;
    request.method = "POST";
    request.url = links.url;
    request.headers = http::service_headers(std::nullopt, {}, "application/json");
    request.body = stats_report_json(*links.stats, *links.decode);
    request.timeout = std::chrono::seconds(5);
    (void)http::perform(request);  // an answer or a failure, both ignored
    due += std::chrono::seconds(1);
  }
}

}  // namespace

asio::awaitable<void> run_stats_report(ReportLinks links) {
  StopWatch stop(links.stop, co_await asio::this_coro::executor);
  if (auto allowed = check_report_url(links.url, links.allowed_host); !allowed) {
    zembrik::log::error(kViewerTarget, "[desk-view] 报告模式不启动：" + allowed.error());
    co_return;
  }
  // The posts block, so they run on a thread of their own, joined when this
  // task ends however it ends: at most the post in flight (under its
  // time-out) is waited for, and none is left running as the program exits.
  std::jthread poster([links](const std::stop_token& ended) { post_reports_until_stopped(links, ended); });
  co_await stop.wait();
}

asio::awaitable<void> run_input_probe(std::shared_ptr<InputQueue> commands, std::shared_ptr<StopSignal> stop_signal) {
  const auto strand = co_await asio::this_coro::executor;
  StopWatch stop(stop_signal, strand);
  asio::steady_timer delay(strand, std::chrono::seconds(4));
  boost::system::error_code ignored;
  auto first = co_await (delay.async_wait(asio::redirect_error(asio::use_awaitable, ignored)) || stop.wait());
  if (first.index() == 1 || !commands) co_return;
  const InputCommand probe[] = {
      input_command(InputType::mouse_move, 32767, 32767, 0), input_command(InputType::key, 0x11, 1, 0),     input_command(InputType::key, 0x5B, 1, 0),
      input_command(InputType::key, 0x5B, 0, 0),       input_command(InputType::key, 0x11, 0, 0),     input_command(InputType::mouse_move, 40000, 38000, 0),
      input_command(InputType::right_button, 1, 0, 0), input_command(InputType::right_button, 0, 0, 0),
  };
  for (const auto& command : probe) {
    while (!commands->try_push(command)) {
      if (commands->closed() || stop.raised()) co_return;
      asio::steady_timer wait(strand, std::chrono::milliseconds(10));
      co_await wait.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
  }
}

}  // namespace corvix::viewer::session
