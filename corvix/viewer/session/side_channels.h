// The clip and file channels as tasks of a viewer session: one pull link
// between them, their connections opened like the session's other relay
// channels, their news sent to the window.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <vector>

#include "desk_clip/clipboard_worker.h"
#include "session/session_runner.h"

namespace corvix::viewer::session {

// The file channel's task, then the clip channel's; the pull link between
// them completes its waits on `executor`.
std::vector<ChannelTask> side_channel_tasks(const boost::asio::any_io_executor& executor,
                                            std::shared_ptr<desk_clip::ClipboardWorker> clipboard);

}  // namespace corvix::viewer::session
