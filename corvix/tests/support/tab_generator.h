// Generated TabConfig records for round trips and benchmarks.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "state/tab_config.h"

namespace corvix::testing {

// Every member holds a value; `n` varies the texts and numbers.
TabConfig full_tab(std::size_t n);

// Each optional member present or absent at random; texts mix plain ASCII,
// escapes that the writer must produce, and multi-byte UTF-8.
TabConfig random_tab(std::mt19937& rng);

// A JSON array of `count` full tabs, pretty-printed as the state file is.
std::string full_tabs_text(std::size_t count);

}  // namespace corvix::testing
