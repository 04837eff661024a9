// A stand-in for the desktop program's start-up, for the single-instance tests:
// runs the check and, when it goes on, registers and answers wake requests
// until a later instance ends it. One line per decision on standard output:
//   check:<outcome>  the check's result
//   woke-other       another instance showed itself; exit 0
//   instance         registered; the watcher runs
//   register-failed  the record could not be written; exit 3
//   shown            a wake request was answered
//   exit-newer       a later instance registered; exit 0
//   timeout          --max-seconds passed; exit 4
// Options: --pid N (identity to use), --frozen-clock MS (a clock that stands
// still), --max-seconds N (default 60); every other argument goes to the check.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/instance.h"

namespace {

std::mutex out_mutex;

void say(std::string_view line) {
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvix;
  instance::Config config;
  int max_seconds = 60;
  std::vector<std::string_view> check_args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--pid" && has_value) {
      config.pid = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--frozen-clock" && has_value) {
      const std::uint64_t frozen = std::strtoull(argv[++i], nullptr, 10);
      config.now = [frozen] { return frozen; };
    } else if (arg == "--max-seconds" && has_value) {
      max_seconds = std::atoi(argv[++i]);
    } else {
      check_args.push_back(arg);
    }
  }

  const auto outcome = instance::check_instance(check_args, config);
  say("check:" + std::string(instance::outcome_name(outcome)));
  if (outcome == instance::CheckOutcome::answered) {
    say("woke-other");
    return 0;
  }

  App app;
  std::promise<void> newer;
  instance::WatcherActions actions;
  actions.show_window = [] { say("shown"); };
  actions.exit_app = [&newer] {
    say("exit-newer");
    newer.set_value();
  };
  const auto watcher = instance::register_instance(app, std::move(actions), config);
  if (!watcher) {
    say("register-failed");
    return 3;
  }
  say("instance");
  const bool ended = newer.get_future().wait_for(std::chrono::seconds(max_seconds)) == std::future_status::ready;
  watcher->stop();
  if (!ended) {
    say("timeout");
    return 4;
  }
  return 0;
}
