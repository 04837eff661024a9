// For tests of the window without a session: every input command the window
// queues is written to a file as one line of 16 hexadecimal digits.
#pragma once

#include <filesystem>
#include <memory>

#include "base/result.h"
#include "window/input_queue.h"

namespace corvix::viewer {

// Drains `queue` into `file` (created 0600, never through a link) from a
// thread of its own until the queue closes.
zembrik::Status start_input_log(std::shared_ptr<InputQueue> queue, const std::filesystem::path& file);

}  // namespace corvix::viewer
