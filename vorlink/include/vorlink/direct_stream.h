// The blocking byte stream of an established direct link. Writes are queued
// (at most 8 chunks) and return before the bytes are on the network; a write
// task on the runtime sends them, each chunk under the write time-out.
#pragma once

#include <memory>

#include <boost/asio/thread_pool.hpp>

#include "vorlink/stream_conn.h"

namespace vorlink {

namespace detail {
class EngineHandle;
}

class DirectStream final : public StreamConn {
 public:
  DirectStream(std::shared_ptr<detail::EngineHandle> engine, boost::asio::thread_pool& runtime);
  // Stops reading; what is queued is still written, then the stream is finished.
  ~DirectStream() override;
  DirectStream(const DirectStream&) = delete;
  DirectStream& operator=(const DirectStream&) = delete;

  // Takes all the bytes as one chunk, or fails: never part of them. A stored
  // error of either direction comes first.
  zembrik::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override;
  // Does not wait for queued chunks.
  zembrik::Status flush() override;
  zembrik::Status write_all(std::span<const std::uint8_t> bytes) override;
  // Never more than one received chunk at a time.
  zembrik::Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
  // Effective from the next chunk; 10 seconds at the start.
  zembrik::Status set_write_timeout(std::optional<std::chrono::milliseconds> timeout) override;
  // QUIC has no Nagle: nothing to switch.
  zembrik::Status set_nodelay(bool on) override;

  // A handle on the connection for the link's closer.
  std::shared_ptr<detail::EngineHandle> share_connection() const;

 private:
  std::optional<zembrik::Error> misuse() const;

  std::shared_ptr<detail::EngineHandle> engine_;
  boost::asio::thread_pool& runtime_;
};

}  // namespace vorlink
