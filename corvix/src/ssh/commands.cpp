#include "ssh/commands.h"

#include "ssh/config/ssh_config.h"
#include "ssh/connection/auth_prompts.h"
#include "ssh/diagnose/ssh_diagnose.h"
#include "ssh/exec/batch_exec.h"
#include "ssh/exec/exec_outcome.h"
#include "ssh/session/ssh_session.h"
#include "ssh/session/ssh_sessions.h"
#include "state/tab_config.h"

namespace corvix::ssh {

namespace {

struct SshBatchExec {
  std::vector<std::string> tabIds;
  std::string command;
  std::uint64_t maxConcurrency;
};

struct SshDiagnose {
  TabConfig config;
};

struct SshExec {
  std::string tabId;
  std::string command;
};

struct SshRespondAuthPrompt {
  std::string tabId;
  std::optional<std::vector<std::string>> responses;
};

}  // namespace

}  // namespace corvix::ssh

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::ssh::SshBatchExec, tabIds, command, maxConcurrency);

ZEMBRIK_RECORD(corvix::ssh::SshDiagnose, config);

ZEMBRIK_RECORD(corvix::ssh::SshExec, tabId, command);

ZEMBRIK_RECORD(corvix::ssh::SshRespondAuthPrompt, tabId, responses);

}  // namespace zembrik::record

namespace corvix::ssh {

namespace {

using bridge::CommandResult;
using bridge::Kind;
using bridge::command;

CommandResult ssh_config_hosts() {
  const auto hosts = corvix::ssh_config_hosts();
  if (!hosts) return hosts.failure();
  return ssh_config_hosts_to_json(hosts.value());
}

std::shared_ptr<SshSessionTable> session_table(App& app) {
  const auto ref = app.state<SshSessionTableRef>();
  return ref ? ref->table.lock() : nullptr;
}

std::shared_ptr<SshSession> find_session(App& app, const std::string& tab) {
  const auto table = session_table(app);
  return table ? table->find(tab) : nullptr;
}

// The table is looked up once; the command runs on the session's own connection.
CommandResult ssh_exec(App& app, const SshExec& args) {
  const auto session = find_session(app, args.tabId);
  if (!session) return Error{"SSH session does not exist"};
  const auto run = ssh_exec_collect(session->connection(), args.command, kExecLimits);
  if (!run) return run.failure();
  const auto output = exec_output_or_error(run.value());
  if (!output) return output.failure();
  return bridge::to_json(output.value());
}

CommandResult batch_exec(App& app, const SshBatchExec& args) {
  std::vector<BatchTarget> targets;
  for (const auto& tab : args.tabIds) targets.push_back({tab, find_session(app, tab)});
  return bridge::to_json(ssh::ssh_batch_exec(targets, args.command, args.maxConcurrency));
}

// The run waits on the server step by step, in the room of peer calls.
CommandResult ssh_diagnose(const SshDiagnose& args) { return bridge::to_json(run_ssh_diagnostics(args.config)); }

CommandResult ssh_respond_auth_prompt(const SshRespondAuthPrompt& args) {
  return bridge::null_or_error(PendingAuthPrompts::instance().respond(args.tabId, args.responses));
}

}  // namespace

const bridge::CommandTable& commands() {
  static const bridge::CommandTable table = {
      command<&batch_exec, std::vector<BatchExecResult>>("ssh_batch_exec", Kind::blocking, bridge::kWaitsOnPeer),
      command<&ssh_config_hosts, std::vector<SshConfigHost>>("ssh_config_hosts", Kind::sync),
      command<&ssh_diagnose, SshDiagnoseReport>("ssh_diagnose", Kind::async, bridge::kWaitsOnPeer),
      command<&ssh_exec, std::string>("ssh_exec", Kind::blocking, bridge::kWaitsOnPeer),
      command<&ssh_respond_auth_prompt, void>("ssh_respond_auth_prompt", Kind::async),
  };
  return table;
}

}  // namespace corvix::ssh
