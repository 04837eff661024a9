// One TCP connection to an FTP server, control or data, optionally inside TLS.
// Blocking calls on a private I/O context: every wait (resolve, connect,
// handshake, read, write) ends after the stream's time limit with a failure,
// the peer must keep the minimum rate while it is waited on (kPeerMinRate),
// and a stream that timed out or failed refuses every later call. Cancelling
// the call that made the stream (CallCancel) ends its waits at once.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

#include "core/base.h"

namespace corvix::transfer::ftp {

inline constexpr std::chrono::seconds kFtpTimeLimit{30};
// One reply as a whole, however its lines trickle in: twice the wait for one read.
inline constexpr std::chrono::seconds kFtpReplyLimit{60};

class FtpStream {
 public:
  // Resolves `host` and connects to the first address that takes the
  // connection; the error is that of the last attempt (or of the resolution).
  static Result<FtpStream> connect(std::string_view host, std::uint16_t port,
                                   std::chrono::milliseconds limit = kFtpTimeLimit);
  FtpStream(FtpStream&&) noexcept;
  FtpStream& operator=(FtpStream&&) noexcept;
  ~FtpStream();

  // Runs the TLS handshake now, the certificate checked against `host`;
  // `resume` (may be null) is offered as the session to resume.
  Status start_tls(boost::asio::ssl::context& context, std::string_view host, SSL_SESSION* resume);
  // The TLS session to resume on data connections; null on a plain stream.
  SSL_SESSION* tls_session() const;

  // At most `size` bytes; 0 at the end of the stream.
  Result<std::size_t> read_some(char* data, std::size_t size);
  Status write_all(std::string_view bytes);
  // Ends the sending side: a TLS close alert, then the TCP shutdown.
  void finish_sending();

  // The address of the peer as text (no brackets for IPv6).
  std::string peer_address() const;

 private:
  struct Impl;
  explicit FtpStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvix::transfer::ftp
