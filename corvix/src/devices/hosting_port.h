// What the device job loop and the session commands need of the hosting code:
// start the capture agent for a room, wait for its ready file, the hosted room
// and ending it. The hosting area registers its implementation with
// App::manage<DeskHostingPort>(); without one, hosting is not available.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base.h"

namespace corvix::devices {

struct DeskHostRequest {
  std::string relay;
  std::string room;
  std::string ticket;  // never logged
  bool force = false;
  std::optional<std::uint32_t> quality_cap;
};

class DeskHostingPort {
 public:
  virtual ~DeskHostingPort() = default;
  // Ends any hosted session and starts the agent; the path of the ready file
  // it writes once it streams, or the error text. Blocks: the caller runs it
  // on the blocking pool.
  virtual Result<std::filesystem::path> start_desk_host(const DeskHostRequest& request) = 0;
  // Blocks until the ready file exists or the hosting gives up (it then has
  // ended the session itself); the error text explains why.
  virtual Status wait_agent_ready(const std::filesystem::path& ready_file) = 0;
  // The hosted room, or the empty text.
  virtual std::string current_hosted_room() = 0;
  // Ends the hosted session (the agent and with it its channels); an error
  // when the agent did not end.
  virtual Status stop_hosted_session() = 0;
};

}  // namespace corvix::devices
