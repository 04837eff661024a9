#include "transfer/ssh/sftp_window.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace corvix::transfer {

namespace {

// One run of a window: where each file stands, what each session carries,
// and how far the files are started and retired.
class WindowRun {
 public:
  WindowRun(const std::vector<SftpSession*>& sessions, const SftpWindow::Moves& moves)
      : sessions_(sessions), moves_(moves), slots_(moves.count), lanes_(sessions.size()) {}

  Status run() {
    for (;;) {
      if (auto retired = retire_done(); !retired) return retired;
      if (head_ == moves_.count) return {};
      if (auto started = start_more(); !started) return started;
      if (!anything_due()) continue;
      auto from = ready_lane();
      if (!from) return from.failure();
      if (from.value() == lanes_.size()) continue;
      if (auto answered = answer_next(from.value()); !answered) return answered;
    }
  }

 private:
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

  bool anything_due() const {
    for (const Lane& lane : lanes_)
      if (!lane.due.empty()) return true;
    return false;
  }

  SftpWindow::Post post_for(std::size_t file) {
    return [this, file](const std::function<Result<std::uint32_t>(SftpSession&)>& send) -> Result<std::uint32_t> {
      Slot& slot = slots_[file];
      auto id = send(*sessions_[slot.lane]);
      if (id) {
        lanes_[slot.lane].due[id.value()] = file;
        ++slot.due;
      }
      return id;
    };
  }

  // The done files in order, up to one that needs the sessions quiet while replies are due.
  Status retire_done() {
    while (head_ < next_ && slots_[head_].done) {
      if (moves_.needs_quiet(head_) && anything_due()) break;
      if (auto retired = moves_.retire(head_); !retired) return retired;
      if (slots_[head_].started) {
        Lane& lane = lanes_[slots_[head_].lane];
        --lane.files;
        lane.bytes -= moves_.weight(head_);
      }
      ++head_;
    }
    return {};
  }

  // Further files while a session has room for them. A file that must be
  // moved with the sessions quiet stops new starts until it is retired.
  Status start_more() {
    bool hold = false;
    for (std::size_t i = head_; i < next_ && !hold; ++i) hold = slots_[i].done && moves_.needs_quiet(i);
    while (!hold && next_ < moves_.count) {
      const std::uint64_t weight = moves_.weight(next_);
      const std::size_t lane = lane_with_room(weight);
      if (lane == lanes_.size()) break;
      if (auto started = start(lane, weight); !started) return started;
      const Slot& slot = slots_[next_];
      hold = slot.done && moves_.needs_quiet(next_);
      ++next_;
    }
    return {};
  }

  // The least busy lane that can take a file of `weight` bytes; lanes_.size() when none can.
  std::size_t lane_with_room(std::uint64_t weight) const {
    std::size_t best = lanes_.size();
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
      const Lane& lane = lanes_[i];
      if (lane.files >= SftpWindow::kFilesPerSession ||
          (lane.files > 0 && lane.bytes + weight > SftpWindow::kBytesPerSession))
        continue;
      if (best == lanes_.size() || lane.files < lanes_[best].files) best = i;
    }
    return best;
  }

  // The next file started on `lane`.
  Status start(std::size_t lane, std::uint64_t weight) {
    Slot& slot = slots_[next_];
    slot.lane = lane;
    auto started = moves_.start(next_, post_for(next_));
    if (!started) return started.failure();
    if (started.value()) {
      slot.started = true;
      ++lanes_[lane].files;
      lanes_[lane].bytes += weight;
    }
    slot.done = slot.due == 0;
    return {};
  }

  // The lane of the next reply: one already read in, else whichever session's
  // channel has one first; lanes_.size() when the wait ended without one.
  Result<std::size_t> ready_lane() const {
    for (std::size_t i = 0; i < lanes_.size(); ++i)
      if (!lanes_[i].due.empty() && sessions_[i]->reply_buffered()) return i;
    std::vector<pollfd> fds;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < lanes_.size(); ++i)
      if (!lanes_[i].due.empty()) {
        fds.push_back({sessions_[i]->fd(), POLLIN, 0});
        which.push_back(i);
      }
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(SftpSession::kReplyLimit);
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(limit.count()));
    if (ready == 0)
      return Error{"no SFTP reply within " + std::to_string(SftpSession::kReplyLimit.count()) + " s",
                   ErrorKind::timed_out};
    if (ready < 0 && errno != EINTR) return Error{std::string("poll failed: ") + std::strerror(errno)};
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents != 0) return which[i];
    return lanes_.size();
  }

  // The next reply on `lane`, to the file that sent its request.
  Status answer_next(std::size_t lane) {
    auto reply = sessions_[lane]->next_reply();
    if (!reply) return reply.failure();
    const auto found = lanes_[lane].due.find(reply.value().id);
    if (found == lanes_[lane].due.end()) return Error{"SFTP reply for an unknown request"};
    const std::size_t file = found->second;
    const std::uint32_t id = found->first;
    lanes_[lane].due.erase(found);
    Slot& slot = slots_[file];
    --slot.due;
    if (auto answered = moves_.answer(file, id, reply.value(), slot.due, post_for(file)); !answered) return answered;
    slot.done = slot.due == 0;
    return {};
  }

  const std::vector<SftpSession*>& sessions_;
  const SftpWindow::Moves& moves_;
  std::vector<Slot> slots_;
  std::vector<Lane> lanes_;
  std::size_t next_ = 0;  // the first file not started
  std::size_t head_ = 0;  // the first file not retired
};

}  // namespace

Status SftpWindow::run(const Moves& moves) { return WindowRun(sessions_, moves).run(); }

}  // namespace corvix::transfer
