// The viewer's clip channel: one relay connection at a time that keeps the two
// clipboards in step (text, PNG pictures, file lists), hands the agent's
// cursor to the window, keeps its capabilities and geometry, and pulls the
// files of the agent's file lists through the file channel into private
// batch folders. Reconnects after 400, 800 … 8000 ms without end until the
// session stops or the relay refuses the channel.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clip/clip_batch.h"
#include "clip/clip_cells.h"
#include "clip/geometry.h"
#include "cursor/remote_cursor.h"
#include "desk_clip/clipboard_worker.h"
#include "files/channel_transport.h"
#include "files/file_channel.h"
#include "files/file_pull.h"
#include "desk/session_end.h"
#include "viewer_stats.h"

namespace corvix::viewer::clip {

// Where the channel's news goes: the window's status lines and cursor.
struct ClipEvents {
  std::function<void(std::string)> status;
  std::function<void(CursorShape)> cursor_shape;
  std::function<void(CursorPosition)> cursor_pos;
  // The agent said it ends the session, and why.
  std::function<void(desk::SessionEnd, std::string)> session_end;
};

struct ClipChannelLinks {
  ClipCells& cells;
  ViewerStats& stats;
  files::FileCells& file_cells;
  files::PullLink& pulls;
  desk_clip::ClipboardWorker& clipboard;  // the desktop clipboard on its own thread
  ClipEvents events;
  files::StopCheck stopped;
};

// What lives as long as the channel: the batches and the file-list echo.
struct ClipChannelState {
  std::uint64_t reconnect_delay_ms = 400;
  ClipBatches batches;
  std::optional<std::vector<std::string>> last_file_list;
  std::optional<GeometryReport> geometry;  // the last one logged
};


boost::asio::awaitable<files::ConnectionEnd> run_clip_connection(files::ChannelTransport& transport,
                                                                 ClipChannelState& state, ClipChannelLinks& links);
boost::asio::awaitable<void> run_clip_channel(files::ChannelOpener open, ClipChannelLinks links);

}  // namespace corvix::viewer::clip
