#include "entry/entry.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/result.h"
#include "capture/output_choice.h"
#include "clip/clipdemo.h"
#include "convert/conversion_selftests.h"
#include "diagnose/capture_chain.h"
#include "diagnose/capture_probe.h"
#include "diagnose/diagnostic_support.h"
#include "diagnose/machine_profile.h"
#include "diagnose/pipeline_diagnostics.h"
#include "diagnose/readback_diagnostics.h"
#include "diagnose/round_trip.h"
#include "display/process_display.h"
#include "encode/encoder_diagnostics.h"
#include "entry/command_line.h"
#include "files/file_channel.h"
#include "logind/logind_source.h"
#include "logind/session_list.h"
#include "notice/notice_window.h"
#include "platform/library.h"
#include "push/push_connect.h"
#include "roles/desk_agent.h"
#include "roles/desk_host.h"
#include "roles/environment_trials.h"
#include "roles/service_main.h"
#include "roles/token_input.h"
#include "service/rogue_client.h"
#include "service/service_commands.h"
#include "service/service_pipe.h"
#include "support/log_line.h"
#include "support/push_target.h"

namespace quenlo::entry {

namespace {

using zembrik::Error;
using zembrik::Status;

constexpr std::string_view kDeskHostUsage =
    "用法：quenlo desk-host --relay <host:port> --room <房间> --token <票据> [--secs N] [--ready-file <路径>] [--qcap <1|2|3>]\n";
constexpr std::string_view kClipdemoUsage = "用法：quenlo clipdemo <host:port> <room> [token] [--selftest=文本]\n";
constexpr std::string_view kFiledemoUsage = "用法：quenlo filedemo <host:port> <room> [token]\n";

int exit_with(const Status& status, std::ostream& err) {
  if (status) return kExitSuccess;
  err << "Error: " << diagnose::error_debug_form(status.failure()) << '\n';
  return kExitFailure;
}

// clipdemo and filedemo: usage and address checks before the demo runs.
int run_demo(const CommandLine& line, std::string_view usage, std::ostream& out, std::ostream& err) {
  if (line.demo.address.empty() || line.demo.room.empty()) {
    out << usage;
    return kExitSuccess;
  }
  auto address = support::parse_socket_literal(line.demo.address);
  if (!address) {
    out << "地址「" << line.demo.address << "」不是 host:port：" << address.error() << '\n';
    return kExitSuccess;
  }
  // "-" reads the ticket from standard input, as desk-host does.
  std::optional<std::string> ticket;
  if (line.demo.token) {
    auto resolved = roles::resolve_token(*line.demo.token, STDIN_FILENO);
    if (!resolved) return exit_with(resolved.failure(), err);
    ticket = resolved.value().value;
  }
  if (line.action == Action::clipdemo) clip::run_clipdemo(address.value(), line.demo.room, ticket, line.demo.selftest);
  files::connect_file_channel(address.value(), line.demo.room, ticket);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// This process's session and the console's, as logind gives them.
diagnose::SessionFacts session_facts() {
  diagnose::SessionFacts facts;
  facts.own = roles::own_session();
  auto source = logind::LogindSource::connect(std::nullopt);
  if (!source) {
    facts.console_error = source.error();
    return facts;
  }
  auto console = source.value()->active_console();
  if (!console) {
    facts.console_error = console.error();
  } else {
    facts.console = console.value();
  }
  return facts;
}

// What both streaming roles put into their push session: the notice, the
// process's display follow and the capture output choice.
roles::SessionParts streaming_session_parts() {
  static std::once_flag resolution_handler;
  std::call_once(resolution_handler, display::install_explicit_resolution_handler);
  roles::SessionParts parts;
  parts.notice = [](std::atomic<bool>& stopped, std::atomic<bool>& stopped_by_user) -> std::function<void()> {
    // A plain-TCP fallback of this session (the count is the process's) shows in the notice.
    const std::uint64_t fallbacks = push::plain_fallback_count().load();
    std::shared_ptr<notice::NoticeWindow> window = notice::NoticeWindow::start(
        {&stopped, &stopped_by_user, {}, [](std::string_view line) { support::log_line(line); }, {},
         [fallbacks] { return push::plain_fallback_count().load() > fallbacks; }});
    if (!window) return nullptr;
    return [window]() mutable { window.reset(); };
  };
  parts.hooks.pick_capture_output = [] {
    return cap::pick_capture_output([](std::string_view line) { support::log_line(line); });
  };
  parts.hooks.display = &display::process_display_follow();
  parts.hooks.no_output_attached = [] { return cap::output_presence().load() == 0; };
  return parts;
}

}  // namespace

int run_entry(std::span<const std::string> arguments, std::ostream& out, std::ostream& err) {
  const CommandLine line = parse_command_line(arguments);
  switch (line.action) {
    case Action::desk_host:
      if (line.desk_host.relay.empty() || line.desk_host.room.empty() || line.desk_host.token.empty()) {
        out << kDeskHostUsage;
        return kExitDeskHostUsage;
      }
      {
        auto ticket = roles::resolve_token(line.desk_host.token, STDIN_FILENO);
        if (!ticket) return exit_with(ticket.failure(), err);
        roles::DeskHostOptions host = line.desk_host;
        host.token = ticket.value().value;
        if (auto ran = roles::run_desk_host(host, ticket.value().from_command_line, streaming_session_parts()); !ran) {
          support::log_line("desk-host 失败：" + ran.error());
          return kExitFailure;
        }
        return kExitSuccess;
      }
    case Action::service: return exit_with(roles::run_service(), err);
    case Action::envdump: roles::dump_environment(line.text); return kExitSuccess;
    case Action::envplain: {
      auto executable = platform::executable_path();
      if (!executable) return exit_with(executable.failure(), err);
      roles::run_envplain_trials(executable.value());
      return kExitSuccess;
    }
    case Action::sessions: return exit_with(logind::list_sessions(out), err);
    case Action::agent: {
      auto token = roles::resolve_token(line.agent.token, STDIN_FILENO);
      if (!token) return exit_with(token.failure(), err);
      roles::DeskAgentRun run{line.agent, token.value().from_command_line, service::pipe_folder(), roles::kAgentLife,
                            streaming_session_parts()};
      run.options.token = token.value().value;
      static service::AgentSignals signals;  // the pipe client's thread may outlive the role
      return exit_with(roles::run_desk_agent(run, signals), err);
    }
    case Action::clipdemo: return run_demo(line, kClipdemoUsage, out, err);
    case Action::filedemo: return run_demo(line, kFiledemoUsage, out, err);
    case Action::rogue: service::rogue_pipe_test(service::pipe_folder(), line.text, out); return kExitSuccess;
    case Action::svc_install: {
      auto executable = platform::executable_path();
      if (!executable) return exit_with(executable.failure(), err);
      return exit_with(
          service::svc_install(service::SystemdPlaces::from_environment(), executable.value(), line.push_target, out), err);
    }
    case Action::svc_uninstall: return exit_with(service::svc_uninstall(service::SystemdPlaces::from_environment(), out), err);
    case Action::svc_start: return exit_with(service::svc_start(service::SystemdPlaces::from_environment(), out), err);
    case Action::svc_stop: return exit_with(service::svc_stop(service::SystemdPlaces::from_environment(), out), err);
    case Action::conv: return exit_with(convert::gpu_vs_cpu_conversion_test(1920, 1080, out), err);
    case Action::selftest: return exit_with(enc::encoder_selftest(diagnose::diagnostic_places(out)), err);
    case Action::var: return exit_with(enc::input_sample_matrix(diagnose::diagnostic_places(out)), err);
    case Action::sink: return exit_with(enc::sinkwriter_reference_test(1280, 720, out), err);
    case Action::probe: return exit_with(enc::encoder_matrix(1280, 720, diagnose::diagnostic_places(out)), err);
    case Action::enc_why: return exit_with(enc::explain_encoders(1280, 720, diagnose::diagnostic_places(out)), err);
    case Action::info: return exit_with(diagnose::machine_profile(session_facts(), out), err);
    case Action::rb: return exit_with(diagnose::async_readback_test(line.diagnostic.seconds, out), err);
    case Action::zc: return exit_with(diagnose::encoder_feed_copy_test(line.diagnostic.seconds, out), err);
    case Action::selfheal:
      return exit_with(diagnose::capture_chain_test(line.diagnostic.seconds, line.diagnostic.fault_period,
                                                    line.diagnostic.keep_empty, out),
                       err);
    case Action::ring: return exit_with(diagnose::nv12_ring_test(out), err);
    case Action::roundtrip: return exit_with(diagnose::round_trip_test(out), err);
    case Action::hwscan: return exit_with(diagnose::encoder_probe(out), err);
    case Action::ab: return exit_with(diagnose::cpu_vs_gpu_feed_test(out), err);
    case Action::hw: return exit_with(diagnose::hw_encoder_manager_test(out), err);
    case Action::gpu: return exit_with(diagnose::gpu_end_to_end_test(out), err);
    case Action::capture_probe: return exit_with(diagnose::run_capture_probe(session_facts(), out), err);
  }
  return kExitFailure;  // every action has its case above
}

}  // namespace quenlo::entry
