// Many files over SFTP with several in flight at once, as a request window:
// each file's requests go out without waiting for the replies of the files
// before it, spread over one or more sessions, and the files are retired one
// by one in their own order once all their replies are in. A file the window
// does not move is retired with every session quiet, so that its caller can
// move it by the ordinary one-request-at-a-time calls on those sessions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/base.h"
#include "transfer/ssh/sftp_session.h"

namespace corvix::transfer {

class SftpWindow {
 public:
  // Sends one request of the current file on its session and answers its id.
  using Post = std::function<Result<std::uint32_t>(const std::function<Result<std::uint32_t>(SftpSession&)>&)>;
  struct Moves {
    std::size_t count = 0;
    // The bytes a file keeps in flight, for the window's budget.
    std::function<std::uint64_t(std::size_t)> weight;
    // Sends the file's first requests; false leaves the file to its retirement.
    std::function<Result<bool>(std::size_t, const Post&)> start;
    // One reply of the file's, with the number of its replies still due; may post more.
    std::function<Status(std::size_t, std::uint32_t id, const SftpSession::Packet&, std::size_t due, const Post&)>
        answer;
    // Whether the file needs the sessions quiet to be retired (the window did not move it).
    std::function<bool(std::size_t)> needs_quiet;
    // In order, once the file's replies are all in; a failure ends the window.
    std::function<Status(std::size_t)> retire;
  };

  static constexpr std::size_t kFilesPerSession = 32;
  static constexpr std::uint64_t kBytesPerSession = 4 << 20;

  explicit SftpWindow(std::vector<SftpSession*> sessions) : sessions_(std::move(sessions)) {}

  // Every file started, answered and retired. The first failure ends it and
  // may leave replies due on the sessions, which are then of no further use.
  // A reply waits at most the sessions' reply limit.
  Status run(const Moves& moves);

 private:
  std::vector<SftpSession*> sessions_;
};

}  // namespace corvix::transfer
