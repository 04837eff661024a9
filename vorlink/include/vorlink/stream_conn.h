// The duplex byte stream that the agent's stream sender writes into: a TCP
// socket or a direct link's stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "base/result.h"

namespace vorlink {

class StreamConn {
 public:
  virtual ~StreamConn() = default;

  // How many bytes were taken; blocking.
  virtual zembrik::Result<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
  virtual zembrik::Status flush() = 0;
  virtual zembrik::Status write_all(std::span<const std::uint8_t> bytes) = 0;
  // Bytes placed in `buffer`; 0 at the end of the stream. Blocking.
  virtual zembrik::Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
  // None: writes wait without limit.
  virtual zembrik::Status set_write_timeout(std::optional<std::chrono::milliseconds> timeout) = 0;
  virtual zembrik::Status set_nodelay(bool on) = 0;
};

// Fills the whole buffer; an early end of the stream is an error.
zembrik::Status read_exact(StreamConn& stream, std::span<std::uint8_t> buffer);

}  // namespace vorlink
