// What one viewer session is given: the relay, the room and its ticket, the
// options of the command line, and the cells that the window and the session
// tasks share (one per session; copies of the settings share them).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "clip/clip_cells.h"
#include "files/file_pull.h"
#include "net/ws/base_url.h"

namespace corvix::viewer::session {

struct SharedCells {
  std::shared_ptr<std::atomic<std::uint16_t>> quality_preset = std::make_shared<std::atomic<std::uint16_t>>(2);
  // Client width in the high 16 bits, height in the low 16.
  std::shared_ptr<std::atomic<std::uint32_t>> display_area = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::shared_ptr<std::atomic<std::uint32_t>> display_area_sent = std::make_shared<std::atomic<std::uint32_t>>(0);
  // The clip and file channels' cells; the agent's build and capabilities
  // are in the session's ViewerStats.
  std::shared_ptr<clip::ClipCells> clip = std::make_shared<clip::ClipCells>();
  std::shared_ptr<files::FileCells> files = std::make_shared<files::FileCells>();
};

struct ViewerSettings {
  ws::BaseUrl relay_base;
  std::string room;
  std::string token;  // the room ticket; empty: none. Never logged.
  std::optional<std::string> report_url;
  // The plaintext relay address for the direct leg ("host:port", resolved).
  std::optional<std::string> direct_relay;
  std::uint16_t quality_cap = 3;
  // Where "dump_stream.flag" switches the stream dump on; empty: never.
  std::filesystem::path data_dir;
  // The host that the statistics report may go to (the configured service).
  std::string report_host;
  // The developer switch that lets ws:// reach a host other than loopback.
  bool allow_plain_ws = false;
  SharedCells cells;
};

}  // namespace corvix::viewer::session
