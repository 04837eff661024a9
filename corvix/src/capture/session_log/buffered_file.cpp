#include "capture/session_log/buffered_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "capture/log_target.h"

namespace corvix {

namespace {


Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{std::strerror(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string wait_text(std::chrono::milliseconds wait) { return std::to_string(wait.count()) + " ms"; }

}  // namespace

// Between the owner, which hands bytes over, and the writer thread, which may
// outlive the owner when the file system does not answer.
struct BufferedFile::Shared {
  Shared(int descriptor, Limits given) : fd(descriptor), limits(given) {}

  // The writer: takes everything handed over at once and writes it, until
  // closing and nothing is left; then closes the file.
  void run() {
    std::string batch;
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return !pending.empty() || closing; });
      if (pending.empty()) break;
      batch.swap(pending);
      writing = true;
      lock.unlock();
      room.notify_all();
      const Status written = write_failed ? Status{} : write_all(fd, batch);
      batch.clear();
      lock.lock();
      writing = false;
      if (!written) {
        write_failed = true;
        if (!failure) failure = written.failure();
      }
      room.notify_all();
    }
    ::close(fd);
    finished = true;
    room.notify_all();
  }

  bool drained() const { return pending.empty() && !writing; }

  const int fd;
  const Limits limits;
  std::mutex mutex;
  std::condition_variable wake;  // the writer's: bytes came, or the close
  std::condition_variable room;  // the owner's: bytes written, or the writer ended
  std::string pending;
  bool writing = false;
  bool closing = false;
  bool finished = false;
  // Why no more bytes are taken. What was taken before a wait for room ran
  // out is still written; nothing is written after a failed write.
  std::optional<Error> failure;
  bool write_failed = false;
};

Result<std::unique_ptr<BufferedFile>> BufferedFile::open(const std::filesystem::path& path, Open how, Limits limits) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (how == Open::append ? O_APPEND : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return Error{std::strerror(errno)};
  auto shared = std::make_shared<Shared>(fd, limits);
  try {
    std::thread([shared] { shared->run(); }).detach();
  } catch (const std::system_error& failure) {
    ::close(fd);
    return Error{std::string("cannot start the file's writer: ") + failure.what()};
  }
  return std::unique_ptr<BufferedFile>(new BufferedFile(std::move(shared)));
}

BufferedFile::~BufferedFile() {
  std::unique_lock lock(shared_->mutex);
  shared_->closing = true;
  shared_->wake.notify_one();
  if (!shared_->room.wait_for(lock, shared_->limits.close_wait, [this] { return shared_->finished; }))
    log::warn(kTarget, "[capture] a file is still being written after " + wait_text(shared_->limits.close_wait) +
                           "; it is closed when its writer is done");
}

Status BufferedFile::write(std::string_view bytes) {
  return hand_over(bytes.size(), [&](std::string& pending) { pending.append(bytes); });
}

Status BufferedFile::write_taking(std::string&& bytes) {
  return hand_over(bytes.size(), [&](std::string& pending) {
    if (pending.empty()) pending.swap(bytes);
    else pending.append(bytes);
  });
}

Status BufferedFile::hand_over(std::size_t size, const std::function<void(std::string& pending)>& add) {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  const bool has_room = s.room.wait_for(lock, s.limits.full_wait, [&] {
    return s.failure || s.pending.empty() || s.pending.size() + size <= s.limits.most_pending;
  });
  if (s.failure) return *s.failure;
  if (!has_room) {
    s.failure = Error{"the disk did not keep up: " + std::to_string(s.pending.size()) +
                          " bytes still unwritten after " + wait_text(s.limits.full_wait),
                      ErrorKind::timed_out};
    return *s.failure;
  }
  const bool was_idle = s.pending.empty();
  add(s.pending);
  if (was_idle) s.wake.notify_one();
  return {};
}

Status BufferedFile::flush() {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  if (!s.room.wait_for(lock, s.limits.close_wait, [&] { return s.failure || s.drained(); }))
    return Error{"still writing after " + wait_text(s.limits.close_wait), ErrorKind::timed_out};
  if (s.failure) return *s.failure;
  return {};
}

}  // namespace corvix
