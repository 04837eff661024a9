#include "devices/unattended_access.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <thread>

#include "base/log.h"
#include "core/app.h"
#include "devices/registration.h"
#include "net/ws/probe.h"
#include "platform/process.h"
#include "rdp/setup/remote_access_scripts.h"
#include "system/unattended.h"

namespace corvix::devices {

namespace {

constexpr std::uint16_t kRdpPort = 3389;
constexpr int kExtraProbes = 8;

std::uint64_t system_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool probe(std::uint16_t port) {
  boost::asio::io_context io;
  auto answer = boost::asio::co_spawn(io, ws::probe_loopback_port(port), boost::asio::use_future);
  io.run();
  try {
    return answer.get();
  } catch (const std::exception&) {
    return false;
  }
}

std::string with_port(std::string_view text, std::uint16_t port) {
  std::string out(text);
  out.replace(out.find("{}"), 2, std::to_string(port));
  return out;
}

}  // namespace

RemoteDesktopPort RemoteDesktopPort::platform() {
  return {platform::is_elevated, rdp::setup::enable_remote_desktop, rdp::setup::repair_remote_desktop, probe, system_now_ms};
}

UnattendedAccess& UnattendedAccess::of(App& app) {
  static std::mutex made;
  const std::lock_guard guard(made);
  auto access = app.state<UnattendedAccess>();
  if (!access) {
    access = std::make_shared<UnattendedAccess>(RemoteDesktopPort::platform());
    app.manage(access);
  }
  return *access;
}

bool UnattendedAccess::in_flight() const {
  const std::lock_guard guard(mutex_);
  return running_.valid() && running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

Result<std::string> UnattendedAccess::run_enable() {
  Result<std::string> outcome = Error{""};
  {
    const std::lock_guard script(script_mutex_);
    if (!port_.elevated()) {
      outcome = Error{"elevation_required: 本进程不是管理员权限，无法开启远程桌面"};
    } else if (auto enabled = port_.enable(); !enabled) {
      outcome = std::move(enabled).failure();
    } else {
      log::info(kLogTarget, "[devices] 无人值守完成：远程桌面已开启（未创建任何账号）（" + enabled.value().log + "）");
      outcome = enabled.value().log;
    }
  }
  if (!outcome) {
    (void)record_unattended_failure(outcome.error(), port_.now_ms());
    log::warn(kLogTarget, "[devices] 无人值守自动开启失败: " + outcome.error());
  } else {
    (void)record_unattended_success();
    log::info(kLogTarget, "[devices] 无人值守已就绪：本机远程桌面已开启 (" + outcome.value() + ")");
  }
  return outcome;
}

std::shared_future<Result<std::string>> UnattendedAccess::start_run(App& app) {
  // Called with mutex_ held.
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  running_ = promise->get_future().share();
  boost::asio::post(app.blocking_pool(), [this, promise] { promise->set_value(run_enable()); });
  return running_;
}

bool UnattendedAccess::maybe_start(App& app) {
  const UnattendedState state = load_unattended_state();
  if (!port_.elevated() || !state.enabled || state.done || port_.now_ms() < state.next_attempt_at_ms) return false;
  const std::lock_guard guard(mutex_);
  if (running_.valid() && running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  start_run(app);
  return true;
}

Result<std::string> UnattendedAccess::enable(App& app, std::chrono::milliseconds limit) {
  std::shared_future<Result<std::string>> run;
  {
    const std::lock_guard guard(mutex_);
    if (running_.valid() && running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      run = running_;
    } else {
      run = start_run(app);
    }
  }
  if (run.wait_for(limit) != std::future_status::ready) return Error{"bootstrap task failed: timed out", ErrorKind::timed_out};
  return run.get();
}

Result<std::string> UnattendedAccess::bootstrap(App& app, std::chrono::milliseconds limit) {
  if (!load_unattended_state().enabled) return Error{"本机已关闭「自动开启免密连接」", ErrorKind::refused};
  return enable(app, limit);
}

Result<std::string> UnattendedAccess::rdp_auto_reenable(std::uint16_t port) {
  if (port != kRdpPort) return Error{with_port("本机远程桌面在 {} 端口，非默认端口无法自动开启", port), ErrorKind::invalid_argument};
  const bool enabled = load_unattended_state().enabled;
  const bool elevated = port_.elevated();
  bool listening = port_.listening(port);
  if (!enabled) return Error{"本机已关闭「自动开启免密连接」", ErrorKind::refused};
  if (!elevated) return Error{"本机不是管理员权限，无法自动开启远程桌面", ErrorKind::refused};
  // An enable run already going is joined, not raced by a second script.
  std::shared_future<Result<std::string>> run;
  {
    const std::lock_guard guard(mutex_);
    if (running_.valid() && running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) run = running_;
  }
  if (run.valid()) {
    run.wait();
    const Result<std::string>& joined = run.get();
    if (joined && port_.listening(port)) return joined.value();
    if (!joined) return joined.failure();
    listening = false;
  }
  if (listening) return Error{with_port("本机 {} 端口在监听但拨不通，需要人工检查", port)};
  log::warn(kLogTarget, with_port("[devices] 本机 {} 端口没人监听，正在自动重新开启远程桌面", port));
  const std::lock_guard script(script_mutex_);
  auto repaired = port_.repair();
  if (!repaired) return std::move(repaired).failure();
  bool up = repaired.value().listening;
  for (int i = 0; i < kExtraProbes && !up; ++i) {
    std::this_thread::sleep_for(port_.probe_pause);
    up = port_.listening(port);
  }
  const std::string& log_text = repaired.value().log;
  if (!up) return Error{with_port("已重新开启远程桌面，但 {} 端口仍未监听（", port) + log_text + "）"};
  log::info(kLogTarget, "[devices] 远程桌面已自动重新开启（" + log_text + "）");
  return log_text;
}

}  // namespace corvix::devices
