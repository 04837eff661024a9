#include "ssh/session/ssh_session.h"

#include <algorithm>

#include "base/log.h"
#include "core/event_names.h"
#include "ssh/connection/authenticate.h"
#include "ssh/connection/jump_hosts.h"
#include "ssh/connection/ssh_connection.h"
#include "ssh/connection/ssh_target.h"
#include "ssh/forward/forward_listeners.h"
#include "ssh/log_target.h"
#include "state/credentials.h"
#include "state/state_file.h"
#include "state/tab_secrets.h"

namespace corvix::ssh {

namespace {

const std::string kTargetLabel = "target host";

std::string password_entry(const std::string& id) {
  TabConfig tab;
  tab.id = id;
  return store::secret_entry_name(store::kSshPassword, tab);
}

// Questions go to the page as "ssh:auth-prompt" and come back through
// ssh_respond_auth_prompt; a typed password is saved with the tab's secrets.
class PagePrompter final : public AuthPrompter {
 public:
  // `id` names the terminal, `tab_id` the tab record whose secret it keeps.
  PagePrompter(App& app, std::string id, std::string tab_id)
      : app_(app), id_(std::move(id)), tab_id_(std::move(tab_id)) {}

  Result<AuthAnswer> ask(const AuthQuestion& q, const std::function<bool()>& cancelled) override {
    auto ticket = PendingAuthPrompts::instance().ask(id_);
    Json prompts = Json::array();
    for (const auto& p : q.prompts) prompts.push_back(Json{{"prompt", p.prompt}, {"echo", p.echo}});
    app_.emit(events::kSshAuthPrompt, Json{{"tabId", id_}, {"label", q.label}, {"name", q.name},
                                            {"instructions", q.instructions}, {"prompts", prompts}});
    return ticket.wait(PendingAuthPrompts::kAnswerLimit, cancelled);
  }

  // Into the tab's credential-store entry only, saved tab or not: the state file never sees it.
  void keep_password(const std::string& password) override {
    if (const Status saved = store::credential_write(password_entry(tab_id_), password); saved)
      log::info(kTarget, "[SSH] persisted the password supplied by the user for tab " + tab_id_);
    else
      log::warn(kTarget, "[SSH] the password supplied for tab " + tab_id_ + " is kept for this run only: " + saved.error());
  }

 private:
  App& app_;
  std::string id_;
  std::string tab_id_;
};

// A password the record leaves out is the one the user typed at an earlier
// connect's prompt, if any. Read once per connect: a password typed for one
// hop is kept for later connects, never tried on the next hop.
std::optional<std::string> saved_password(const TabConfig& config) {
  if (config.sshPassword || auth_method_of(config.sshAuthMethod) != AuthMethod::password) return config.sshPassword;
  return store::credential_read(password_entry(config.id));
}

AuthSettings auth_settings(const TabConfig& config, const std::optional<std::string>& password, std::string user,
                           std::string label) {
  return {std::move(user), std::move(label), config.sshAuthMethod, password, config.sshPrivateKeyPath,
          config.sshPassphrase};
}

std::string chain_text(const std::vector<SshHop>& chain) {
  std::string out;
  for (const auto& hop : chain) {
    if (!out.empty()) out += " -> ";
    out += hop.user + "@" + hop.host + ":" + std::to_string(hop.port);
  }
  return out;
}

}  // namespace

SshSession::SshSession() : muted_(std::make_shared<std::atomic<bool>>(false)) {}

SshSession::~SshSession() { close(std::chrono::steady_clock::now() + kCloseLimit); }

void SshSession::close(std::chrono::steady_clock::time_point deadline) {
  if (closed_) return;
  closed_ = true;
  const auto left = [deadline] {
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      deadline - std::chrono::steady_clock::now()));
  };
  listeners_.reset();
  if (target_) {
    cancel_remote_forwards(*target_, id_, remote_forwards_, deadline);
    if (running_) log::info(kTarget, "[SSH] received close signal (tab=" + id_ + ")");
    target_->set_close_limit(left());
    target_.reset();
  }
  while (!hops_.empty()) {
    hops_.back()->set_close_limit(left());
    hops_.pop_back();
  }
}

Result<std::shared_ptr<SshSession>> SshSession::connect(App& app, ShellListener& listener, const std::string& id,
                                                        const TabConfig& config, std::uint16_t cols, std::uint16_t rows,
                                                        std::shared_ptr<const std::atomic<bool>> abandoned,
                                                        const Adopt& adopt) {
  std::shared_ptr<SshSession> session(new SshSession());
  session->id_ = id;
  session->uses_scp_ = config.sshFileProtocol == std::optional<std::string>("scp");
  const std::string host = config.sshHost.value_or("");
  const std::uint16_t port = config.sshPort.value_or(22);
  const std::string user = config.sshUser.value_or("");
  const bool agent = config.sshAgentForward.value_or(false);
  PagePrompter prompter(app, id, config.id);
  listener.on_state(id, "connecting");

  const std::optional<std::string> password = saved_password(config);
  const auto chain = jump_chain(config.sshJumpHost.value_or(""), config.sshJumpUser, config.sshJumpPort, user);
  const std::string address = host + ":" + std::to_string(port);
  if (chain.empty()) {
    log::info(kTarget, "[SSH] connecting to " + address + " (user=" + user + ")");
  } else {
    log::info(kTarget, "[SSH] connecting to " + address + " via " + std::to_string(chain.size()) +
                           " jump host(s): " + chain_text(chain));
  }
  auto jumped = connect_jump_hosts(
      chain, {host, port, config.sshJumpHostKeyFingerprint, std::chrono::milliseconds(SshConnection::kStepLimit), abandoned},
      [&](const SshHop& hop, const std::string& label) { return auth_settings(config, password, hop.user, label); },
      prompter);
  if (!jumped) return jumped.failure();
  session->hops_ = std::move(jumped.value().hops);
  const std::optional<int> stream = jumped.value().stream;

  session->target_ = std::make_unique<SshConnection>(abandoned);
  SshConnection& target = *session->target_;
  const HopSettings settings{host, port, user, kTargetLabel, config.sshHostKeyFingerprint, agent};
  if (const auto shaken = target.handshake(
          settings, stream, stream ? "SSH target connection through jump host failed" : "SSH connection failed");
      !shaken)
    return shaken.failure();
  if (!stream) log::info(kTarget, "[SSH] TCP and handshake succeeded " + address);
  if (const auto signed_in = sign_in(target, auth_settings(config, password, user, kTargetLabel), prompter); !signed_in)
    return signed_in.failure();
  if (!chain.empty())
    log::info(kTarget, "[SSH] connected to " + address + " through " + std::to_string(chain.size()) + " jump host(s)");

  // Remote forwards are asked for before the shell; local and SOCKS listeners start once it runs.
  const auto forwards = config.sshPortForwards.value_or(std::vector<SshPortForward>{});
  const ForwardReport report{id, [&listener, id](std::string_view level, const std::string& message) {
                               listener.on_forward_problem(id, level, message);
                             }};
  session->remote_forwards_ = request_remote_forwards(target, report, forwards);

  auto decode = listener.text_decoder();
  const auto muted = session->muted_;
  // The shell's output waits for "connected".
  const auto announced = std::make_shared<std::atomic<bool>>(false);
  ShellSink sink{
      id,
      [&listener, id, decode, muted](std::string_view bytes) {
        if (*muted) return;
        if (const std::string text = decode(bytes, false); !text.empty()) listener.on_output(id, text);
      },
      [&listener, id, decode, muted](int exit_code) {
        if (*muted) return;
        if (const std::string tail = decode({}, true); !tail.empty()) listener.on_output(id, tail);
        listener.on_exit(id, exit_code);
        listener.on_state(id, "disconnected");
      },
      [&listener, id, announced] { return !*announced || listener.output_held(id); }};
  if (const auto shell = target.open_shell(cols, rows, agent, std::move(sink)); !shell) return shell.failure();
  session->running_ = true;
  if (!adopt(session)) {
    session->mute();
    return Error{"SSH connection was closed before it was ready"};
  }
  if (!*abandoned && !*muted) listener.on_state(id, "connected");
  *announced = true;
  session->listeners_ = ForwardListeners::start(target, report, forwards);
  return session;
}

Status SshSession::write(std::string_view bytes) {
  if (!target_->write(bytes)) return Error{"SSH write channel is closed"};
  return {};
}

Status SshSession::resize(std::uint16_t cols, std::uint16_t rows) {
  if (!target_->resize(cols, rows)) return Error{"SSH resize channel is closed"};
  return {};
}

}  // namespace corvix::ssh
