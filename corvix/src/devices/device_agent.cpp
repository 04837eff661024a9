#include "devices/device_agent.h"

#include <boost/asio/post.hpp>

#include <future>
#include <optional>

#include "account/device_identity.h"
#include "account/devices_client.h"
#include "account/service_api.h"
#include "base/log.h"
#include "core/app.h"
#include "core/event_names.h"
#include "devices/agent_status.h"
#include "devices/hosting_port.h"
#include "devices/job_payloads.h"
#include "devices/registration.h"
#include "devices/unattended_access.h"
#include "account/sign_in.h"

namespace corvix::devices {

namespace {

JobOutcome failed_job(std::string code, std::string message) { return {false, std::move(code), std::move(message), {}}; }

// Jobs beyond those one poll takes are answered as not run, up to this many
// times as many; any further ones are only counted in the log.
constexpr std::size_t kNotRunAnswersPerTaken = 4;

// A job's id: a non-empty text.
std::optional<std::string> job_id_of(const Json& job) {
  const Json* id = job.is_object() && job.contains("id") ? &job.at("id") : nullptr;
  if (!id || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
  return id->get<std::string>();
}

// Runs `work` on the blocking pool and waits at most `limit` for it; none
// when it did not finish in time.
template <class T, class Work>
std::optional<T> on_blocking_pool(App& app, std::chrono::milliseconds limit, Work work) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  boost::asio::post(app.blocking_pool(), [promise, work = std::move(work)]() mutable {
    try {
      promise->set_value(work());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

std::string text_or_empty(const Json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// False when the agent is stopping_. A nudge the loop has not seen yet (also
// one that came during its step) ends the wait at once.
bool AgentLoops::pause(std::chrono::milliseconds length, std::uint64_t& seen) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, length, [&] { return stopping_ || nudges_ != seen; });
  seen = nudges_;
  return !stopping_;
}

void AgentLoops::nudge() {
  {
    const std::lock_guard lock(mutex_);
    ++nudges_;
  }
  wake_.notify_all();
}
bool AgentLoops::running() {
  const std::lock_guard lock(mutex_);
  return !stopping_;
}

void AgentLoops::heartbeat_loop() {
  std::uint64_t seen = 0;
  while (running())
    if (!pause(heartbeat_cycle(), seen)) return;
}

void AgentLoops::auto_register(const DeviceIdentity& identity) {
  if (identity.optOut) return;
  const auto token = store::auth_get_token();
  if (!token) return;
  if (*token == last_session_ && account::load_device_credential()) return;
  if (auto registered = register_device(*token, ""); registered) {
    last_session_ = *token;
    log::info(kLogTarget, "[devices] 已自动登记本机");
  } else {
    log::warn(kLogTarget, "[devices] 自动登记失败，稍后重试: " + registered.error());
  }
}

// One cycle; the wait before the next.
std::chrono::milliseconds AgentLoops::heartbeat_cycle() {
  SharedAgent& shared = SharedAgent::of(app_);
  DeviceIdentity identity = account::load_device_identity();
  auto_register(identity);
  identity = account::load_device_identity();
  const bool auto_enroll = !identity.optOut;
  const auto credential = account::load_device_credential();
  if (!credential) {
    shared.publish(app_, [&](AgentStatus& s) {
      s.registered = false;
      s.running = false;
      s.auto_enroll = auto_enroll;
    });
    return timings_.no_credential;
  }
  auto answer = send_heartbeat(*credential);
  if (!running()) return timings_.no_credential;
  if (!answer) {
    log::warn(kLogTarget, "[devices] 心跳失败: " + answer.error());
    const bool refused = is_revoked_credential(answer.error());
    shared.publish(app_, [&](AgentStatus& s) {
      s.running = true;
      s.auto_enroll = auto_enroll;
      s.last_error = answer.error();
      // A refused credential no longer makes this a registered device; it
      // waits for the user to register again.
      if (refused) s.registered = false;
    });
    if (!refused) return timings_.heartbeat_failed;
    // The device was removed elsewhere: it stays removed (no automatic
    // registration, also after a restart) until the user registers again.
    if (!identity.optOut) {
      log::warn(kLogTarget, "[devices] 服务端已不再接受本机凭据，停止自动登记；需要时请重新登记本机");
      (void)account::update_device_identity([](DeviceIdentity& stored) { stored.optOut = true; });
    }
    // The refused credential is void: kept, a registration that reuses this
    // device would keep it too, and the tunnel agent would keep offering it.
    if (account::load_device_credential() == credential) account::delete_device_credential();
    return timings_.credential_refused;
  }
  const int interval = heartbeat_interval_secs(answer.value());
  const std::string now = rfc3339_now();
  shared.publish(app_, [&](AgentStatus& s) {
    s.registered = true;
    s.running = true;
    s.auto_enroll = auto_enroll;
    s.last_heartbeat_at = now;
    s.last_error.clear();
  });
  UnattendedAccess::of(app_).maybe_start(app_);
  return timings_.second * interval;
}

void AgentLoops::job_loop() {
  std::uint64_t seen = 0;
  while (running())
    if (!pause(job_pass(), seen)) return;
}

// One poll and its jobs; the wait before the next, zero when a job was
// handled and its result posted.
std::chrono::milliseconds AgentLoops::job_pass() {
  const auto credential = account::load_device_credential();
  if (!credential) return timings_.no_credential;
  const std::string url = account::devices_base_url() + "/jobs/poll?wait=" + std::to_string(timings_.poll_wait_secs);
  auto answer = http::http_get_json(url, std::nullopt, {{"X-Device-Credential", *credential}}, timings_.poll_timeout);
  if (!running()) return timings_.empty_poll;
  if (answer)
    if (auto refused = answer_failure(answer.value())) answer = Error{std::move(*refused)};
  if (!answer) {
    log::warn(kLogTarget, "[devices] 任务轮询失败：" + answer.error());
    return is_revoked_credential(account::devices_error_json(answer.error())) || is_revoked_credential(answer.error())
               ? timings_.credential_refused
               : timings_.poll_failed;
  }
  const Json* jobs = nullptr;
  if (answer.value().is_object())
    if (const auto found = answer.value().find("jobs"); found != answer.value().end() && found->is_array()) jobs = &*found;
  bool posted = false;
  std::size_t taken = 0;
  std::size_t unanswered = 0;
  for (const Json& job : jobs ? *jobs : Json::array()) {
    if (!running()) break;
    if (taken < timings_.jobs_per_poll) {
      ++taken;
      posted = handle_job(*credential, job) || posted;
    } else if (taken < timings_.jobs_per_poll * kNotRunAnswersPerTaken) {
      // Beyond what one poll takes: the service learns that the job did not run.
      ++taken;
      const auto id = job_id_of(job);
      if (id) {
        posted = post_job_result(*credential, *id,
                                 failed_job("not_run", "一次轮询最多执行 " + std::to_string(timings_.jobs_per_poll) +
                                                           " 个任务，这个任务没有执行，请重新下发")) ||
                 posted;
      }
    } else {
      ++unanswered;
    }
  }
  if (unanswered)
    log::warn(kLogTarget, "[devices] 一次轮询收到的任务太多：另有 " + std::to_string(unanswered) + " 个既没执行也没回写结果");
  return posted ? std::chrono::milliseconds(0) : timings_.empty_poll;
}

// True when the job's result was posted.
bool AgentLoops::handle_job(const std::string& credential, const Json& job) {
  const auto id = job_id_of(job);
  if (!id) {
    log::warn(kLogTarget, "[devices] 收到一条没有 id 的任务，跳过：" + job.dump(-1, ' ', false, Json::error_handler_t::replace));
    return false;
  }
  const std::string& job_id = *id;
  const std::string op = text_or_empty(job, "op");
  const std::string payload = text_or_empty(job, "payload");
  JobOutcome outcome;
  if (op == "desk.start") {
    outcome = desk_start(credential, payload);
  } else if (op == "assist.request") {
    outcome = assist_request(payload);
  } else {
    const std::string text = "被控端不支持的操作：" + op + "（需要更新的客户端）";
    log::warn(kLogTarget, "[devices] " + text);
    outcome = failed_job("unsupported_op", text);
  }
  return post_job_result(credential, job_id, outcome);
}

JobOutcome AgentLoops::desk_start(const std::string& credential, const std::string& payload) {
  auto start = parse_desk_start_payload(payload);
  if (!start) return failed_job("bad_payload", start.error());
  if (Status relay = check_relay(start.value().relay, http::service_host()); !relay) return failed_job("bad_payload", relay.error());
  DeskHostRequest request{start.value().relay, start.value().room, start.value().ticket, parse_force_flag(payload),
                          parse_qcap(payload)};
  if (request.force) log::warn(kLogTarget, "[devices] 这条任务是「强制接管」：允许把活跃的 RDP 会话搬到物理控制台");
  if (request.quality_cap) log::info(kLogTarget, "[devices] 这条任务带画质上限 qcap=" + std::to_string(*request.quality_cap));
  const auto hosting = app_.state<DeskHostingPort>();
  if (!hosting) return failed_job("spawn_failed", "本机未装载托管组件，无法拉起采集进程");
  using Started = Result<std::filesystem::path>;
  const auto started = on_blocking_pool<Started>(app_, timings_.hosting_start_limit, [hosting, request] {
    return hosting->start_desk_host(request);
  });
  if (!started) return failed_job("spawn_failed", "拉起采集进程超时");
  if (!*started) {
    log::warn(kLogTarget, "[devices] 拉起采集进程失败：" + started->error());
    return failed_job("spawn_failed", started->error());
  }
  std::optional<Status> ready;
  try {
    ready = on_blocking_pool<Status>(app_, timings_.hosting_ready_limit,
                                     [hosting, file = started->value()] { return hosting->wait_agent_ready(file); });
  } catch (const std::exception& e) {
    return failed_job("not_ready", std::string("等待就绪的任务本身失败：") + e.what());
  }
  if (!ready) return failed_job("not_ready", "等待就绪的任务本身失败：timed out");
  if (!*ready) {
    log::warn(kLogTarget, "[devices] 采集进程没能开始推流：" + ready->error());
    return failed_job("not_ready", ready->error());
  }
  const std::string& room = request.room;
  auto reported = account::devices_post("/desk/ready", {{"room", room}}, {{"X-Device-Credential", credential}});
  if (reported)
    if (auto refused = answer_failure(reported.value())) reported = Error{std::move(*refused)};
  if (!reported) log::warn(kLogTarget, "[devices] 上报桌面就绪失败（画面仍在推）：" + reported.error());
  log::info(kLogTarget, "[devices] 自研远程桌面已就绪，房间 " + room);
  return {true, {}, {}, Json{{"room", room}}.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

JobOutcome AgentLoops::assist_request(const std::string& payload) {
  auto event = parse_assist_request_payload(payload);
  if (!event) return failed_job("bad_payload", event.error());
  const AssistRequestEvent& e = event.value();
  log::info(kLogTarget, "[assist] 收到控制请求 from=" + e.from + " dev=" + e.fromDev + " ip=" + e.ip + " ttl=" +
                            std::to_string(e.ttl) + "s");
  app_.emit_text(events::kAssistRequest, record::to_text(e, record::Style::compact));
  return {true, {}, {}, R"({"shown":true})"};
}

bool AgentLoops::post_job_result(const std::string& credential, const std::string& job_id, const JobOutcome& outcome) {
  net::HeaderList form{{"job_id", job_id}, {"ok", outcome.ok ? "true" : "false"}};
  if (!outcome.ok) {
    form.emplace_back("error_code", outcome.code);
    form.emplace_back("error_message", outcome.message);
  }
  if (!outcome.result.empty()) form.emplace_back("result", outcome.result);
  auto posted = account::devices_post("/jobs/result", form, {{"X-Device-Credential", credential}});
  if (posted)
    if (auto refused = answer_failure(posted.value())) posted = Error{std::move(*refused)};
  if (!posted) {
    log::warn(kLogTarget, "[devices] 回写任务 " + job_id + " 结果失败：" + posted.error());
    return false;
  }
  return true;
}

void AgentLoops::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

DeviceAgent::DeviceAgent(App& app, AgentTimings timings)
    : loops_(std::make_shared<AgentLoops>(app, timings)),
      ended_(std::make_shared<Ended>()),
      heartbeat_done_(ended_->heartbeat.get_future()),
      jobs_done_(ended_->jobs.get_future()) {}

DeviceAgent::~DeviceAgent() { stop(); }

void DeviceAgent::start() {
  auto ended = ended_;
  heartbeat_ = std::thread([loops = loops_, ended] {
    loops->heartbeat_loop();
    ended->heartbeat.set_value();
  });
  jobs_ = std::thread([loops = loops_, ended] {
    loops->job_loop();
    ended->jobs.set_value();
  });
}

// A loop in the middle of a long poll ends after it; the program does not
// wait for that at exit: a loop that stopping finds busy is left to end on
// its own, and it touches nothing of the application once stopped.
void DeviceAgent::stop() {
  loops_->stop();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  const auto end = [&deadline](std::thread& thread, std::future<void>& done) {
    if (!thread.joinable()) return;
    if (done.wait_until(deadline) == std::future_status::ready) {
      thread.join();
    } else {
      thread.detach();
    }
  };
  end(heartbeat_, heartbeat_done_);
  end(jobs_, jobs_done_);
}

void start_device_agent(App& app) {
  static std::once_flag once;
  std::call_once(once, [&app] {
    auto agent = std::make_shared<DeviceAgent>(app);
    app.manage(agent);
    agent->start();
  });
}

}  // namespace corvix::devices
