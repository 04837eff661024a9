#include "ssh/connection/ssh_connection_internal.h"

#include <libssh/callbacks.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "base/log.h"
#include "core/output_bursts.h"
#include "ssh/log_target.h"

namespace corvix::ssh {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

Status SshConnection::open_shell(std::uint16_t cols, std::uint16_t rows, bool agent_forwarding, ShellSink sink) {
  return call<Status>([this, cols, rows, agent_forwarding, &sink]() -> Status {
    auto opened = open_session_channel();
    if (!opened) return opened.failure().with_context("Failed to open SSH channel");
    ssh_channel channel = opened.value();
    log::info(kTarget, "[SSH] channel opened");
    // A refused agent request or pty leaves a usable shell; a refused shell does not.
    if (agent_forwarding) {
      if (const auto agent = request([&] { return ssh_channel_request_auth_agent(channel); }); agent)
        log::info(kTarget, "[SSH] agent forwarding requested");
      else
        log::warn(kTarget, "[SSH] agent forwarding refused: " + agent.error());
    }
    if (const auto pty = request([&] { return ssh_channel_request_pty_size(channel, "xterm-256color", cols, rows); }); pty)
      log::info(kTarget, "[SSH] PTY requested (" + std::to_string(cols) + "x" + std::to_string(rows) + ")");
    else
      log::warn(kTarget, "[SSH] PTY refused: " + pty.error());
    if (const auto shell = request([&] { return ssh_channel_request_shell(channel); }); !shell) {
      ssh_channel_close(channel);
      ssh_channel_free(channel);
      return shell.failure().with_context("Failed to request shell");
    }
    log::info(kTarget, "[SSH] shell requested; connection established");
    shell_ = channel;
    sink_ = std::move(sink);
    // The exit status is kept as it arrives: once the server drops the
    // connection after the close, libssh no longer reports it.
    exit_code_.reset();
    channel_callbacks_ = std::make_unique<ssh_channel_callbacks_struct>();
    channel_callbacks_->userdata = this;
    channel_callbacks_->channel_exit_status_function = [](ssh_session, ssh_channel, int status, void* self) {
      static_cast<SshConnection*>(self)->exit_code_ = status;
      static_cast<SshConnection*>(self)->stirred_ = true;
    };
    // Output stays in libssh's buffer for serve_shell().
    channel_callbacks_->channel_data_function = [](ssh_session, ssh_channel, void*, std::uint32_t, int, void* self) {
      return static_cast<SshConnection*>(self)->stirred_ = true, 0;
    };
    channel_callbacks_->channel_eof_function = [](ssh_session, ssh_channel, void* self) {
      static_cast<SshConnection*>(self)->stirred_ = true;
    };
    channel_callbacks_->channel_close_function = [](ssh_session, ssh_channel, void* self) {
      static_cast<SshConnection*>(self)->stirred_ = true;
    };
    ssh_callbacks_init(channel_callbacks_.get());
    ssh_set_channel_callbacks(shell_, channel_callbacks_.get());
    std::lock_guard lock(mutex_);
    shell_open_ = true;
    return {};
  });
}

bool SshConnection::write(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    if (!shell_open_ && lost_shell_) {
      log::warn(kTarget, "[SSH] writer failed to write (tab=" + *lost_shell_ + ")");
      lost_shell_.reset();
      return true;
    }
    if (!shell_open_) return false;
    input_.append(bytes);
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof(one));
  return true;
}

bool SshConnection::resize(std::uint16_t cols, std::uint16_t rows) {
  {
    std::lock_guard lock(mutex_);
    if (!shell_open_) return false;
    resizes_.emplace_back(cols, rows);
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof(one));
  return true;
}

void SshConnection::serve_shell() {
  if (!shell_) return;
  std::string typed;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> sizes;
  {
    std::lock_guard lock(mutex_);
    typed.swap(input_);
    sizes.swap(resizes_);
  }
  for (const auto& [cols, rows] : sizes) ssh_channel_change_pty_size(shell_, cols, rows);
  to_shell_ += typed;
  if (!to_shell_.empty()) {
    const int n = ssh_channel_write(shell_, to_shell_.data(), static_cast<std::uint32_t>(to_shell_.size()));
    if (n < 0) {
      log::warn(kTarget, "[SSH] writer failed to write (tab=" + sink_.tab + ")");
      return end_shell(-1);
    }
    to_shell_.erase(0, static_cast<std::size_t>(n));
  }
  std::array<char, kReadChunk> buffer;
  bool held = sink_.held && sink_.held();
  // Held, the packets are still taken in, so the socket does not stay
  // readable; the channel's window bounds what waits in libssh.
  if (held) ssh_channel_poll(shell_, 0);
  bool came = false;
  for (int stream = 0; stream < 2 && !held; ++stream) {
    for (int reads = 0; reads < 16 && !held; ++reads) {
      const std::size_t room = std::min(buffer.size(), output_bursts::kBatch - shell_batch_.size());
      const int n = ssh_channel_read_nonblocking(shell_, buffer.data(), static_cast<std::uint32_t>(room), stream);
      if (n <= 0) break;
      if (shell_batch_.empty()) batch_since_ = Clock::now();
      shell_batch_.append(buffer.data(), static_cast<std::size_t>(n));
      came = true;
      if (shell_batch_.size() < output_bursts::kBatch) continue;
      pass_shell_output();
      held = sink_.held && sink_.held();
    }
  }
  if (!came || held || Clock::now() - batch_since_ >= output_bursts::kSpan) pass_shell_output();
  if (!ssh_is_connected(session_)) return lose_shell();
  // The server may send the exit status after its EOF or even its close: wait a little for it.
  if (!held && (ssh_channel_is_eof(shell_) || ssh_channel_is_closed(shell_))) {
    if (!eof_at_) {
      eof_at_ = Clock::now();
      log::info(kTarget, std::string(ssh_channel_is_eof(shell_) ? "[SSH] channel EOF" : "[SSH] channel Close") +
                             " (tab=" + sink_.tab + ")");
    }
    if (exit_code_ || Clock::now() - *eof_at_ > kEofGrace) return end_shell(exit_status());
  }
}

// The status as it arrived, else whatever libssh still holds or reads from
// what the server sent before it went; -1 when there is none.
int SshConnection::exit_status() {
  if (exit_code_) return *exit_code_;
  const int status = ssh_channel_get_exit_status(shell_);
  return status < 0 ? -1 : status;
}

void SshConnection::pass_shell_output() {
  if (shell_batch_.empty()) return;
  sink_.on_data(shell_batch_);
  shell_batch_.clear();
}

void SshConnection::end_shell(int exit_code) {
  pass_shell_output();
  {
    std::lock_guard lock(mutex_);
    shell_open_ = false;
    input_.clear();
  }
  if (ssh_channel_is_open(shell_)) ssh_channel_close(shell_);
  ssh_channel_free(shell_);
  shell_ = nullptr;
  to_shell_.clear();
  eof_at_.reset();
  ShellSink sink = std::move(sink_);
  log::info(kTarget, "[SSH] writer task exited (tab=" + sink.tab + ")");
  if (sink.on_end) sink.on_end(exit_code);
  log::info(kTarget, "[SSH] session loop ended (tab=" + sink.tab + ")");
}

void SshConnection::lose_shell(std::optional<int> exit_code) {
  log::info(kTarget, "[SSH] channel returned None (tab=" + sink_.tab + ")");
  {
    std::lock_guard lock(mutex_);
    lost_shell_ = sink_.tab;
  }
  end_shell(exit_code ? *exit_code : exit_status());
}

}  // namespace corvix::ssh
