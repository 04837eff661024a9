#include <iostream>
#include <string>
#include <vector>

#include "capture/output_mapping.h"
#include "entry/entry.h"

int main(int argc, char** argv) {
  quenlo::cap::enable_per_monitor_dpi();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quenlo::entry::run_entry(arguments, std::cout, std::cerr);
}
