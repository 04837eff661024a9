// How terminal output is joined before it goes to the page, for local and SSH
// terminals alike: reads that follow each other closely (a burst) make one
// output of at most kBatch bytes, which goes once no bytes came for kGap, at
// the latest kSpan after its first bytes. A lone small output (an echo) waits
// one gap. Each output costs a message to the page and an acknowledgement
// back, so a flood goes in long ones.
#pragma once

#include <chrono>
#include <cstddef>

namespace corvix::output_bursts {

constexpr std::size_t kBatch = 128 * 1024;
constexpr std::chrono::milliseconds kGap{1};
constexpr std::chrono::milliseconds kSpan{8};

}  // namespace corvix::output_bursts
