// Small POSIX socket helpers shared by the blocking steps of an attempt.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "base/result.h"
#include "vorlink/socket_address.h"

namespace vorlink::detail {

// Owns one descriptor; closes it once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// The system's text for an errno value.
std::string errno_text(int error);

// The system's text for the current errno.
std::string last_error_text();

// A close-on-exec UDP socket bound to `address`.
zembrik::Result<UniqueFd> bind_udp(const SocketAddress& address);

// The socket's own address as the system reports it.
zembrik::Result<SocketAddress> local_address(int fd);

// Receive (SO_RCVTIMEO) or send (SO_SNDTIMEO) time-out; zero removes it.
zembrik::Status set_socket_timeout(int fd, int option, std::chrono::nanoseconds timeout);

// The largest UDP payload the route to `peer` carries unfragmented when the
// peer is on this host (the kernel sends to it from the very address, over
// the loopback device); none for a peer elsewhere, whose path may be narrower
// than the first hop.
std::optional<std::size_t> same_host_udp_payload(const SocketAddress& peer);

// Whether two addresses are the same in every field that identifies a sender:
// family, address and port, for IPv6 also flow label and scope id.
bool same_sender(const SocketAddress& a, const SocketAddress& b);

}  // namespace vorlink::detail
