#include "terminal/pty/pty_sessions.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "core/base.h"
#include "terminal/pty/gathered_read.h"
#include "terminal/pty/output_batches.h"
#include "terminal/pty/pty_input_queue.h"
#include "terminal/stream_decoder.h"

namespace corvix {

namespace {

constexpr std::string_view kTarget = "corvix_lib::pty";
// How long a shell whose output has ended, or that has been killed, may take to end.
constexpr std::chrono::milliseconds kExitGrace{2000};
constexpr int kKilledStatus = 128 + 9;

// The shell's exit status once its output has ended; a shell that lingers
// past the grace is killed with its process group.
int reap(platform::PtyChild& child) {
  if (const auto status = child.wait(kExitGrace)) return *status;
  child.kill();
  return child.wait(kExitGrace).value_or(kKilledStatus);
}

}  // namespace

// Members in the order they may be released: the threads are joined (end())
// before the session goes, and the queue stops writing before the master closes.
struct PtySessionTable::Session {
  std::unique_ptr<platform::PtyMaster> master;
  std::unique_ptr<platform::PtyReader> output;
  std::shared_ptr<platform::PtyChild> child;
  std::unique_ptr<PtyInputQueue> input;
  OutputBatches batches{{output_bursts::kBatch, kMostWaiting, output_bursts::kGap, output_bursts::kSpan}};
  std::atomic<bool> ending{false};
  std::thread deliverer;
  std::thread reader;
};

PtySessionTable::PtySessionTable(PtyListener& listener) : listener_(listener) {}

PtySessionTable::~PtySessionTable() { kill_all(); }

Status PtySessionTable::spawn(const std::string& id, const LocalShellLaunch& launch, const std::optional<std::string>& cwd,
                              platform::PtySize size) {
  std::lock_guard lock(mutex_);
  if (sessions_.contains(id)) return {};
  platform::PtyCommand command{launch.program, launch.arguments, std::nullopt, {{"TERM", "xterm-256color"}}};
  if (cwd) command.cwd = *cwd;
  command.environment.insert(command.environment.end(), launch.environment.begin(), launch.environment.end());
  auto started = platform::pty_start(command, size);
  if (!started) return started.failure();
  auto process = std::move(started).value();

  // Until it is in the table, dropping the session kills and reaps the shell.
  auto session = std::make_shared<Session>();
  session->master = std::move(process.master);
  session->output = std::move(process.reader);
  session->child = std::move(process.child);
  try {
    session->input = std::make_unique<PtyInputQueue>(*session->master);
  } catch (const std::system_error& failure) {
    return Error{std::string("spawn failed: ") + failure.what()};
  }
  sessions_.emplace(id, session);
  listener_.on_state(id, "connected");
  try {
    session->deliverer = std::thread(&PtySessionTable::deliver_loop, this, id, std::ref(*session));
    session->reader = std::thread(&PtySessionTable::read_loop, id, std::ref(*session));
  } catch (const std::system_error& failure) {
    // Without both threads the terminal cannot work: it is taken back.
    sessions_.erase(id);
    end(*session);
    return Error{std::string("spawn failed: ") + failure.what()};
  }
  return {};
}

// Reads as fast as the terminal gives, so that its program is held up only
// by flow control, never by delivery.
void PtySessionTable::read_loop(const std::string& id, Session& session) {
  std::string buffer(kGatherSize, '\0');
  for (;;) {
    const GatheredRead read = read_gathered(*session.output, buffer, kReadSize, kGatherTime);
    if (read.size > 0 && !session.batches.put(std::string_view(buffer.data(), read.size))) break;
    if (read.failure) {
      log::warn(kTarget, "PTY read error (tab=" + id + "): " + read.failure->message);
      break;
    }
    if (read.ended) break;
  }
  session.batches.end();
}

void PtySessionTable::deliver_loop(const std::string& id, Session& session) {
  StreamDecoder decoder = StreamDecoder::utf8();
  std::string bytes;
  while (session.batches.take(bytes)) {
    std::string text = decoder.decode(std::move(bytes));
    if (!text.empty()) {
      listener_.on_output(id, text);
      listener_.after_output(id, [&session] { return session.ending.load(); });
    }
    bytes = std::move(text);  // its room serves the next take
  }
  if (const std::string tail = decoder.finish(); !tail.empty()) listener_.on_output(id, tail);
  listener_.on_exit(id, reap(*session.child));
  listener_.on_state(id, "disconnected");
}

void PtySessionTable::end(Session& session) {
  session.ending = true;    // a deliverer held by flow control lets go
  session.batches.close();  // and so does a reader waiting for room
  session.input->close();   // a write the terminal does not take ends here
  session.child->kill();
  // A process that left the group may hold the terminal open; the reader ends regardless.
  session.output->stop();
  if (session.reader.joinable()) session.reader.join();
  if (session.deliverer.joinable()) session.deliverer.join();  // it reaps the shell and reports the end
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
  if (!session->input->push(std::string(bytes)))
    log::warn(kTarget, "PTY input dropped (tab=" + id + "): the terminal is not reading");
  return true;
}

bool PtySessionTable::resize(const std::string& id, platform::PtySize size) {
  const auto session = find(id);
  if (!session) return false;
  static_cast<void>(session->master->resize(size));
  return true;
}

std::optional<bool> PtySessionTable::reads_hidden_lines(const std::string& id) const {
  const auto session = find(id);
  if (!session) return std::nullopt;
  const auto off = session->master->reads_hidden_lines();
  if (!off) return std::nullopt;
  return off.value();
}

bool PtySessionTable::kill(const std::string& id) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return false;
    session = std::move(found->second);
    sessions_.erase(found);
  }
  end(*session);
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
