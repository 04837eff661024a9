// The control connection of one command: connect, TLS (implicit, or explicit
// by "AUTH TLS"), greeting, login, binary type and UTF-8 negotiation, then one
// command line and its reply at a time. Dropping the session closes it.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "core/base.h"
#include "transfer/ftp/reply.h"
#include "transfer/ftp/stream.h"

namespace corvix::transfer::ftp {

inline constexpr std::string_view kLogTarget = "corvix_lib::ftp";

struct FtpSettings {
  std::string host;
  std::uint16_t port = 21;
  std::string user;
  std::string password;
  std::string encoding = "utf-8";
  bool secure = false;        // FTPS: control and data connections in TLS
  bool implicit_tls = false;  // TLS from the first byte, else "AUTH TLS"
  std::chrono::milliseconds time_limit = kFtpTimeLimit;  // of every wait, data connections too
  std::chrono::milliseconds reply_limit = kFtpReplyLimit;  // of one reply as a whole
};

class FtpSession {
 public:
  static Result<FtpSession> connect(const FtpSettings& settings);

  // Sends one command line (in the session's encoding) and reads its reply.
  Result<FtpReply> send_command(std::string_view line);
  Result<FtpReply> read_reply();
  // send_command, then the code must be one of `expected`.
  Result<FtpReply> expect_reply(std::initializer_list<std::uint16_t> expected, std::string_view line);

  // Connects a data stream to the control connection's peer (never to an
  // address that a reply names).
  Result<FtpStream> connect_data(std::uint16_t port);
  // On a secure session: the data stream's TLS handshake, resuming the control
  // connection's TLS session (servers may demand it). Run after the transfer
  // command's preliminary reply, when the server starts its side.
  Status secure_data(FtpStream& data);

  const std::string& encoding() const { return encoding_; }

 private:
  FtpSession(FtpStream control, const FtpSettings& settings);
  Status start_tls();

  FtpStream control_;
  std::string host_;
  std::string encoding_;
  bool secure_;
  std::chrono::milliseconds time_limit_;
  std::chrono::milliseconds reply_limit_;
  struct Tickets;
  std::shared_ptr<boost::asio::ssl::context> tls_context_;
  std::shared_ptr<Tickets> tickets_;  // the TLS sessions the server handed out, for data connections
  std::string buffer_;  // bytes read and not yet taken as lines
};

// `code` lies in [low, high].
inline bool code_in(const FtpReply& reply, std::uint16_t low, std::uint16_t high) {
  return reply.code >= low && reply.code <= high;
}

}  // namespace corvix::transfer::ftp
