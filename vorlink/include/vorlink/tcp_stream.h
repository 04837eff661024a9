// StreamConn over a connected TCP socket.
#pragma once

#include "vorlink/stream_conn.h"

namespace vorlink {

class TcpStreamConn final : public StreamConn {
 public:
  // Takes the descriptor.
  explicit TcpStreamConn(int fd) : fd_(fd) {}
  ~TcpStreamConn() override;
  TcpStreamConn(const TcpStreamConn&) = delete;
  TcpStreamConn& operator=(const TcpStreamConn&) = delete;

  zembrik::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override;
  zembrik::Status flush() override;
  zembrik::Status write_all(std::span<const std::uint8_t> bytes) override;
  zembrik::Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
  // The socket's send time-out.
  zembrik::Status set_write_timeout(std::optional<std::chrono::milliseconds> timeout) override;
  // Switches Nagle's algorithm off (true) or on.
  zembrik::Status set_nodelay(bool on) override;

 private:
  int fd_;
};

}  // namespace vorlink
