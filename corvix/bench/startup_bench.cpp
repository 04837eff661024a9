// From exec to the ready line: `corvix --serve` against a bare Beast server
// (the anchor), started alternately, median of the rounds; then the resident
// memory of an idle `corvix --serve`.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench_timing.h"
#include "child_process.h"

namespace {

using namespace std::chrono_literals;
using corvix::testing::ChildProcess;

// Milliseconds from spawn to the line that begins with `ready`; negative when it never came.
double time_to_ready(const char* program, std::vector<std::string> args, std::string_view ready) {
  const auto start = std::chrono::steady_clock::now();
  ChildProcess child(program, std::move(args), ChildProcess::Output::stderr_discarded);
  const bool came = child.wait_for([ready](const std::string& line) { return line.starts_with(ready); }, 10s);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  ::kill(static_cast<pid_t>(child.pid()), SIGTERM);
  child.wait_exit(5s);
  return came ? elapsed.count() : -1;
}

// VmRSS of a process in MiB; negative when unreadable.
double resident_mib(std::uint32_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

}  // namespace

int main() {
  constexpr int kRounds = 21;
  std::vector<double> ours;
  std::vector<double> anchor;
  for (int round = 0; round <= kRounds; ++round) {
    const double a = time_to_ready(ANCHOR_SERVER, {}, "anchor: serving ");
    const double o = time_to_ready(CORVIX_BINARY, {"--serve"}, "corvix: serving ");
    if (a < 0 || o < 0) {
      std::fprintf(stderr, "startup: a server did not print its ready line\n");
      return 1;
    }
    if (round == 0) continue;  // warms the page cache
    ours.push_back(o);
    anchor.push_back(a);
  }

  ChildProcess idle(CORVIX_BINARY, {"--serve"}, ChildProcess::Output::stderr_discarded);
  if (!idle.wait_for([](const std::string& line) { return line.starts_with("corvix: serving "); }, 10s)) return 1;
  std::this_thread::sleep_for(2s);
  std::printf("startup: idle resident memory of corvix --serve %.1f MiB (goal < 40)\n", resident_mib(idle.pid()));
  ::kill(static_cast<pid_t>(idle.pid()), SIGTERM);
  idle.wait_exit(5s);

  corvix::bench::report("startup", corvix::bench::figures_of(ours, anchor));
  return 0;
}
