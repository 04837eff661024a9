#include "terminal/pty/pty_sessions.h"

#include <atomic>
#include <system_error>

#include "base/log.h"
#include "core/base.h"
#include "terminal/stream_decoder.h"

namespace corvix {

namespace {
constexpr std::string_view kTarget = "corvix_lib::pty";
}

// Kept by the table until its thread has been joined, and by its session, so
// stop() never meets a freed stream.
struct PtySessionTable::Reader {
  std::unique_ptr<platform::PtyReader> stream;
  std::thread thread;
  std::atomic<bool> done{false};
};

struct PtySessionTable::Session {
  std::mutex input;  // one write or resize at a time, in call order
  std::unique_ptr<platform::PtyMaster> master;
  std::shared_ptr<platform::PtyChild> child;
  std::shared_ptr<Reader> reader;
};

PtySessionTable::PtySessionTable(PtyListener& listener) : listener_(listener) {}

PtySessionTable::~PtySessionTable() {
  kill_all();
  std::vector<std::shared_ptr<Reader>> readers;
  {
    std::lock_guard lock(mutex_);
    readers.swap(readers_);
  }
  for (auto& reader : readers) {
    if (!reader->done) reader->stream->stop();
    reader->thread.join();
  }
}

Status PtySessionTable::spawn(const std::string& id, const LocalShellLaunch& launch, const std::optional<std::string>& cwd,
                              platform::PtySize size) {
  std::lock_guard lock(mutex_);
  if (sessions_.contains(id)) return {};
  platform::PtyCommand command{launch.program, launch.arguments, std::nullopt, {{"TERM", "xterm-256color"}}};
  if (cwd) command.cwd = *cwd;
  command.environment.insert(command.environment.end(), launch.environment.begin(), launch.environment.end());
  auto started = platform::pty_start(command, size);
  if (!started) return Error{started.error()};
  auto process = std::move(started).value();

  auto session = std::make_shared<Session>();
  session->master = std::move(process.master);
  session->child = process.child;
  sessions_.emplace(id, session);
  listener_.on_state(id, "connected");

  std::erase_if(readers_, [](const std::shared_ptr<Reader>& r) {
    if (!r->done) return false;
    r->thread.join();
    return true;
  });
  auto reader = std::make_shared<Reader>();
  reader->stream = std::move(process.reader);
  session->reader = reader;
  try {
    reader->thread = std::thread(&PtySessionTable::read_loop, this, id, std::move(process.child), std::ref(*reader));
  } catch (const std::system_error& failure) {
    // Without a reader the terminal cannot work: it is taken back.
    sessions_.erase(id);
    session->child->kill();
    session->child->wait();
    return Error{std::string("spawn failed: ") + failure.what()};
  }
  readers_.push_back(std::move(reader));
  return {};
}

void PtySessionTable::read_loop(std::string id, std::shared_ptr<platform::PtyChild> child, Reader& state) {
  std::string buffer(kBatchSize, '\0');
  StreamDecoder decoder = StreamDecoder::utf8();
  for (;;) {
    const auto n = state.stream->read(buffer.data(), kReadSize);
    if (!n) {
      log::warn(kTarget, "PTY read error (tab=" + id + "): " + n.error());
      break;
    }
    if (n.value() == 0) break;
    // What a burst has ready by now goes out with it, in one output event.
    std::size_t filled = n.value();
    while (filled + kReadSize <= kBatchSize) {
      const auto more = state.stream->read_ready(buffer.data() + filled, kReadSize);
      if (!more || more.value() == 0) break;
      filled += more.value();
    }
    const std::string text = decoder.decode(std::string_view(buffer.data(), filled));
    if (!text.empty()) listener_.on_output(id, text);
  }
  if (const std::string tail = decoder.finish(); !tail.empty()) listener_.on_output(id, tail);
  const int code = child->wait();
  listener_.on_exit(id, code);
  listener_.on_state(id, "disconnected");
  state.done = true;
}

std::shared_ptr<PtySessionTable::Session> PtySessionTable::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(id);
  return found == sessions_.end() ? nullptr : found->second;
}

bool PtySessionTable::contains(const std::string& id) const { return find(id) != nullptr; }

bool PtySessionTable::write(const std::string& id, std::string_view bytes) {
  const auto session = find(id);
  if (!session) return false;
  std::lock_guard lock(session->input);
  static_cast<void>(session->master->write_all(bytes));
  return true;
}

bool PtySessionTable::resize(const std::string& id, platform::PtySize size) {
  const auto session = find(id);
  if (!session) return false;
  std::lock_guard lock(session->input);
  static_cast<void>(session->master->resize(size));
  return true;
}

bool PtySessionTable::kill(const std::string& id) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return false;
    session = std::move(found->second);
    sessions_.erase(found);
    // A process that left the group may hold the terminal open; the reader ends regardless.
    if (!session->reader->done) session->reader->stream->stop();
  }
  session->child->kill();
  return true;
}

void PtySessionTable::kill_all() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, session] : sessions_) ids.push_back(id);
  }
  for (const auto& id : ids) kill(id);
}

}  // namespace corvix
