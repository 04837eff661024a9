// What one viewer session is given: the relay, the room and its ticket, the
// options of the command line, and the cells that the window and the session
// tasks share (one per session; copies of the settings share them).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "net/ws/base_url.h"

namespace corvix::viewer::session {

struct SharedCells {
  std::shared_ptr<std::atomic<std::uint16_t>> quality_preset = std::make_shared<std::atomic<std::uint16_t>>(2);
  // Client width in the high 16 bits, height in the low 16.
  std::shared_ptr<std::atomic<std::uint32_t>> display_area = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::shared_ptr<std::atomic<std::uint32_t>> display_area_sent = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::shared_ptr<std::atomic<bool>> clip_transfer_active = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> file_send_active = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> peer_file_gets = std::make_shared<std::atomic<std::uint64_t>>(0);
  // The local paths of the last file list pushed on the clip channel.
  struct OfferedFiles {
    std::mutex lock;
    std::set<std::string> paths;
  };
  std::shared_ptr<OfferedFiles> offered_files = std::make_shared<OfferedFiles>();
  // The agent's capability byte (its Caps frame); bit 0 lets the input
  // channel send display areas.
  std::shared_ptr<std::atomic<std::uint8_t>> agent_caps = std::make_shared<std::atomic<std::uint8_t>>(0);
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
