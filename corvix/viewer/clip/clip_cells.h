// What the clip channel shares with the rest of the session. The agent's
// build, capabilities (bit 0 display areas, bit 1 file lists, bit 2
// pictures), geometry and cursor counts go to the session's ViewerStats.
#pragma once

#include <atomic>

namespace corvix::viewer::clip {

struct ClipCells {
  std::atomic<bool> clip_transfer_active{false};  // a batch is being pulled
};

}  // namespace corvix::viewer::clip
