// One desktop program at a time. Two instances would share the device identity
// and push each other off the relay, so processes coordinate through four files
// in the data directory: instance.json (who runs), instance.heartbeat (that it
// still runs), instance.wake.json (a second start asks it to show itself) and
// instance.wake.ack.json (its answer). Every file is replaced atomically.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "core/instance_records.h"

namespace corvix {

class App;

namespace instance {

inline constexpr std::string_view kLogTarget = "corvix_lib::instance";
inline constexpr std::string_view kElevatedRestartArg = "--elevated-restart";
inline constexpr std::uint64_t kHeartbeatFreshMs = 15'000;

// Unix time in milliseconds; 0 before 1970.
using Clock = std::function<std::uint64_t()>;
std::uint64_t unix_now_ms();

// Where and as whom the check and the watcher work; the defaults are the real
// ones, tests shorten the waits and fix the clock.
struct Config {
  std::filesystem::path dir;  // empty: store::data_dir() at each call
  std::uint32_t pid = 0;      // 0: this process
  Clock now;                  // empty: unix_now_ms
  std::chrono::milliseconds answer_wait{2500};
  std::chrono::milliseconds answer_poll{100};
  std::chrono::milliseconds tick{500};
  unsigned heartbeat_every = 4;  // ticks
};

// The pure decisions.
// A heartbeat file's text (trimmed, unsigned decimal, leading "+" allowed);
// none when it is not such a number.
std::optional<std::uint64_t> parse_heartbeat(std::string_view text);
// At most 15,000 ms old, or in the future.
bool heartbeat_fresh(std::uint64_t heartbeat_ms, std::uint64_t now_ms);
// The answer came from the instance that was asked, and after the request.
bool ack_answers(const WakeAck& ack, std::uint32_t instance_pid, std::uint64_t request_at_ms);
// A record that ends the instance (own_pid, own_started_ms): another process
// registered later, or at the same millisecond with a greater pid. There is no
// time limit: a later registration always wins. A successor registers only
// when this instance let its heartbeat go stale or left a wake request
// unanswered (it was suspended or hung); with a limit, an instance older than
// the limit that comes back would keep running beside its successor, two
// instances on one device identity.
bool ends_own_instance(const InstanceRecord& record, std::uint32_t own_pid, std::uint64_t own_started_ms);
// The process exists (kill(pid, 0) succeeds or is refused for permission).
bool process_alive(std::uint32_t pid);

// The files.
std::optional<InstanceRecord> read_instance_record(const std::filesystem::path& dir);
void write_heartbeat(const std::filesystem::path& dir, std::uint64_t now_ms);  // errors ignored
// The parsed request, and the file removed; an unparsable file stays.
std::optional<WakeRequest> take_wake_request(const std::filesystem::path& dir);
void write_wake_ack(const std::filesystem::path& dir, const WakeAck& ack);  // errors ignored

// How a start-up check ended; only `answered` means this process is to end.
enum class CheckOutcome {
  elevated_restart,  // relaunched with elevation: no check at all
  no_record,         // instance.json missing or unparsable
  own_record,        // the record names this process id
  stale,             // heartbeat unreadable or older than 15 s
  gone,              // heartbeat fresh, but no process with the record's id
  request_failed,    // the wake request could not be written
  answered,          // the running instance showed its window
  no_answer,         // no answer in time: start and take over
};
std::string_view outcome_name(CheckOutcome outcome);

// `args` are the command-line arguments after the program name. Runs on the
// calling thread and sleeps while it waits for the answer.
CheckOutcome check_instance(std::span<const std::string_view> args, const Config& config = {});
// True: another instance has shown its window and this process is to end.
bool single_instance_check(std::span<const std::string_view> args, const Config& config = {});

// What the watcher does for a wake request and on a later registration. The
// main window's show_window shows and focuses it and emits "app:from-tray";
// register_instance makes an empty one only emit the event. An empty exit_app
// flushes the standard streams and ends the process with code 0.
struct WatcherActions {
  std::function<void()> show_window;
  std::function<void()> exit_app;
};

// Every tick: answer a wake request; every heartbeat_every ticks: write the
// heartbeat and end the instance when a later one has registered. Runs as a
// timer on a strand of the given pool.
class WakeWatcher : public std::enable_shared_from_this<WakeWatcher> {
 public:
  WakeWatcher(boost::asio::thread_pool& pool, InstanceRecord own, WatcherActions actions, Config config);
  WakeWatcher(const WakeWatcher&) = delete;
  WakeWatcher& operator=(const WakeWatcher&) = delete;

  void start();
  // No tick runs once this returns (called from an action, it only marks the
  // stop and the current tick is the last). Must be called before the pool is
  // joined; exit_app having run also counts as stopped.
  void stop();
  const InstanceRecord& own() const { return own_; }

 private:
  void schedule();
  void tick();
  void finish();

  InstanceRecord own_;
  WatcherActions actions_;
  Config config_;
  boost::asio::strand<boost::asio::thread_pool::executor_type> strand_;
  boost::asio::steady_timer timer_;
  std::uint64_t ticks_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool started_ = false;
  bool finished_ = false;
};

// Writes instance.json and the first heartbeat and starts the watcher on
// app.runtime(). Null when the record could not be written (logged): this
// process then runs without heartbeat and watcher.
std::shared_ptr<WakeWatcher> register_instance(App& app, WatcherActions actions = {}, const Config& config = {});

}  // namespace instance
}  // namespace corvix
