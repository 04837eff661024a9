#include "transfer/ssh/sftp_window.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace corvix::transfer {

Status SftpWindow::run(const Moves& moves) {
  struct Slot {
    std::size_t lane = 0;
    std::size_t due = 0;
    bool started = false;
    bool done = false;  // its replies all in, or never sent
  };
  struct Lane {
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    std::map<std::uint32_t, std::size_t> due;  // request id → file
  };
  std::vector<Slot> slots(moves.count);
  std::vector<Lane> lanes(sessions_.size());
  std::size_t next = 0;  // the first file not started
  std::size_t head = 0;  // the first file not retired
  const auto anything_due = [&] {
    for (const Lane& lane : lanes)
      if (!lane.due.empty()) return true;
    return false;
  };
  const auto post_for = [&](std::size_t file) -> Post {
    return [&, file](const std::function<Result<std::uint32_t>(SftpSession&)>& send) -> Result<std::uint32_t> {
      Slot& slot = slots[file];
      auto id = send(*sessions_[slot.lane]);
      if (id) {
        lanes[slot.lane].due[id.value()] = file;
        ++slot.due;
      }
      return id;
    };
  };

  for (;;) {
    while (head < next && slots[head].done) {
      if (moves.needs_quiet(head) && anything_due()) break;
      if (auto retired = moves.retire(head); !retired) return retired;
      if (slots[head].started) {
        Lane& lane = lanes[slots[head].lane];
        --lane.files;
        lane.bytes -= moves.weight(head);
      }
      ++head;
    }
    if (head == moves.count) return {};
    // A file that must be moved with the sessions quiet stops new starts until it is retired.
    bool hold = false;
    for (std::size_t i = head; i < next && !hold; ++i) hold = slots[i].done && moves.needs_quiet(i);
    while (!hold && next < moves.count) {
      const std::uint64_t weight = moves.weight(next);
      std::size_t best = lanes.size();
      for (std::size_t i = 0; i < lanes.size(); ++i) {
        const Lane& lane = lanes[i];
        if (lane.files >= kFilesPerSession || (lane.files > 0 && lane.bytes + weight > kBytesPerSession)) continue;
        if (best == lanes.size() || lane.files < lanes[best].files) best = i;
      }
      if (best == lanes.size()) break;
      Slot& slot = slots[next];
      slot.lane = best;
      auto started = moves.start(next, post_for(next));
      if (!started) return started.failure();
      if (started.value()) {
        slot.started = true;
        ++lanes[best].files;
        lanes[best].bytes += weight;
      }
      slot.done = slot.due == 0;
      hold = slot.done && moves.needs_quiet(next);
      ++next;
    }
    if (!anything_due()) continue;

    // The next reply: one already read in, else from whichever channel has one first.
    std::size_t from = lanes.size();
    for (std::size_t i = 0; i < lanes.size() && from == lanes.size(); ++i)
      if (!lanes[i].due.empty() && sessions_[i]->reply_buffered()) from = i;
    if (from == lanes.size()) {
      std::vector<pollfd> fds;
      std::vector<std::size_t> which;
      for (std::size_t i = 0; i < lanes.size(); ++i)
        if (!lanes[i].due.empty()) {
          fds.push_back({sessions_[i]->fd(), POLLIN, 0});
          which.push_back(i);
        }
      const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(SftpSession::kReplyLimit);
      const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(limit.count()));
      if (ready == 0)
        return Error{"no SFTP reply within " + std::to_string(SftpSession::kReplyLimit.count()) + " s",
                     ErrorKind::timed_out};
      if (ready < 0 && errno != EINTR) return Error{std::string("poll failed: ") + std::strerror(errno)};
      for (std::size_t i = 0; i < fds.size() && from == lanes.size(); ++i)
        if (fds[i].revents != 0) from = which[i];
      if (from == lanes.size()) continue;
    }
    auto reply = sessions_[from]->next_reply();
    if (!reply) return reply.failure();
    const auto found = lanes[from].due.find(reply.value().id);
    if (found == lanes[from].due.end()) return Error{"SFTP reply for an unknown request"};
    const std::size_t file = found->second;
    const std::uint32_t id = found->first;
    lanes[from].due.erase(found);
    Slot& slot = slots[file];
    --slot.due;
    if (auto answered = moves.answer(file, id, reply.value(), slot.due, post_for(file)); !answered) return answered;
    slot.done = slot.due == 0;
  }
}

}  // namespace corvix::transfer
