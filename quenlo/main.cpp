#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "capture/output_mapping.h"
#include "entry/entry.h"

int main(int argc, char** argv) {
  // A write to a peer, a pipe or an X server that has gone fails with EPIPE
  // instead of ending the program; children start with every signal at its
  // default (platform::start_child).
  ::signal(SIGPIPE, SIG_IGN);
  quenlo::cap::enable_per_monitor_dpi();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quenlo::entry::run_entry(arguments, std::cout, std::cerr);
}
