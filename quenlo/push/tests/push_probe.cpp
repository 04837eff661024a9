// Runs one push session to the target on the command line for some seconds:
// the tests' way to a plain push, which no role of the agent takes from its
// command line.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "push/push_session.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quenlo_push_probe TARGET SECONDS\n";
    return 2;
  }
  static std::atomic<bool> stopped{false}, stopped_by_user{false};
  static const std::atomic<bool> freeze{false};
  static quenlo::service::CaptureCounters counters;
  quenlo::push::PushSessionArgs args;
  args.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  args.target_text = argv[1];
  quenlo::push::run_push_session(args, {stopped, stopped_by_user, freeze, counters});
  return stopped_by_user.load() ? 77 : 0;
}
