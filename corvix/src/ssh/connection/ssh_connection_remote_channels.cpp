#include "ssh/connection/ssh_connection_internal.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace corvix::ssh {

Result<RemoteChannel> SshConnection::open_remote(const ChannelFailures& failures,
                                                const std::function<int(ssh_channel)>& start) {
  return call<Result<RemoteChannel>>([&]() -> Result<RemoteChannel> {
    if (!alive()) return Error{"SSH connection is disconnected"};
    auto opened = open_session_channel();
    if (!opened) return Error{failures.open + opened.error()};
    ssh_channel channel = opened.value();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
      const std::string why = std::strerror(errno);
      ssh_channel_close(channel);
      ssh_channel_free(channel);
      return Error{failures.open + why};
    }
    // The relay watches the channel before the exec or subsystem request is
    // sent: a quick command's exit status can come in the same read as the
    // request's answer.
    auto relay = std::make_unique<ChannelRelay>(channel, pair[0], &stirred_);
    relay->track_ending();
    if (const auto started = request([&] { return start(channel); }); !started) {
      relay.reset();
      ::close(pair[1]);
      return Error{failures.request + started.error()};
    }
    auto exit = relay->ending->promise.get_future();
    relays_.push_back(std::move(relay));
    return RemoteChannel{platform::UniqueFd(pair[1]), std::move(exit)};
  });
}

Result<RemoteChannel> SshConnection::open_exec(const std::string& command, const ChannelFailures& failures) {
  // The server would run only the part before the NUL.
  if (command.find('\0') != std::string::npos) return Error{"Remote command contains a NUL byte", ErrorKind::invalid_data};
  return open_remote(failures, [&](ssh_channel channel) { return ssh_channel_request_exec(channel, command.c_str()); });
}

Result<RemoteChannel> SshConnection::open_subsystem(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return open_remote({"Failed to open " + upper + " channel: ", "Failed to request " + upper + " subsystem: "},
                     [&](ssh_channel channel) { return ssh_channel_request_subsystem(channel, name.c_str()); });
}

}  // namespace corvix::ssh
