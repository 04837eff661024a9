// Stream sockets in the file system (Unix domain sockets) for our own programs
// to talk over, with the peer's credentials as the kernel reports them.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace platform {

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Listens at `path` (a socket left there is replaced, anything else is not),
// the socket file with mode 0600 and owned by `owner`. The folder should be
// private to the owner: the mode is set right after the bind.
Result<UniqueFd> listen_local(const std::filesystem::path& path, uid_t owner, gid_t group);

// The next connection, close-on-exec; fails with the system's text (a
// listener shut down: "Invalid argument").
Result<UniqueFd> accept_local(int listener);

// Connects to the socket at `path`; `error_code`, when given, receives the
// system's error number (0 on success).
Result<UniqueFd> connect_local(const std::filesystem::path& path, int* error_code = nullptr);

Result<PeerCredentials> peer_credentials(int socket);

}  // namespace platform
