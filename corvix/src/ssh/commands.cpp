#include "ssh/commands.h"

#include "ssh/config/ssh_config.h"
#include "ssh/connection/auth_prompts.h"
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

template <>
struct Describe<corvix::ssh::SshBatchExec> {
  using R = corvix::ssh::SshBatchExec;
  static constexpr std::string_view name = "SshBatchExec";
  static constexpr std::array fields{
      required_field<&R::tabIds>("tabIds"),
      required_field<&R::command>("command"),
      required_field<&R::maxConcurrency>("maxConcurrency"),
  };
};

template <>
struct Describe<corvix::ssh::SshDiagnose> {
  using R = corvix::ssh::SshDiagnose;
  static constexpr std::string_view name = "SshDiagnose";
  static constexpr std::array fields{
      required_field<&R::config>("config"),
  };
};

template <>
struct Describe<corvix::ssh::SshExec> {
  using R = corvix::ssh::SshExec;
  static constexpr std::string_view name = "SshExec";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::command>("command"),
  };
};

template <>
struct Describe<corvix::ssh::SshRespondAuthPrompt> {
  using R = corvix::ssh::SshRespondAuthPrompt;
  static constexpr std::string_view name = "SshRespondAuthPrompt";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      optional_field<&R::responses>("responses"),
  };
};

}  // namespace zembrik::record

namespace corvix::ssh {

namespace {

using bridge::CommandResult;
using bridge::Kind;
using bridge::command;
using bridge::unbuilt;

CommandResult ssh_config_hosts() {
  const auto hosts = corvix::ssh_config_hosts();
  if (!hosts) return Error{hosts.error()};
  return ssh_config_hosts_to_json(hosts.value());
}

CommandResult ssh_respond_auth_prompt(const SshRespondAuthPrompt& args) {
  return bridge::null_or_error(PendingAuthPrompts::instance().respond(args.tabId, args.responses));
}

}  // namespace

const bridge::CommandTable& commands() {
  static const bridge::CommandTable table = {
      unbuilt<SshBatchExec>("ssh_batch_exec", Kind::async),
      command<&ssh_config_hosts>("ssh_config_hosts", Kind::sync),
      unbuilt<SshDiagnose>("ssh_diagnose", Kind::async),
      unbuilt<SshExec>("ssh_exec", Kind::async),
      command<&ssh_respond_auth_prompt>("ssh_respond_auth_prompt", Kind::async),
  };
  return table;
}

}  // namespace corvix::ssh
