#include "transfer/ftp/session.h"

#include <algorithm>
#include <vector>

#include "base/log.h"
#include "net/ws/tls.h"
#include "transfer/ftp/encoding.h"

namespace corvix::transfer::ftp {

namespace {

constexpr std::size_t kReadChunk = 8192;

std::string unexpected(const FtpReply& reply) {
  return "Unexpected FTP response " + std::to_string(reply.code) + ": " + reply.text;
}

// The line as the log shows it: the password never.
std::string shown(std::string_view line) {
  if (line.size() >= 5 && std::equal(line.begin(), line.begin() + 5, "PASS ")) return "PASS ****";
  return std::string(line);
}

}  // namespace

// Servers such as vsftpd demand that a data connection resumes the control
// connection's TLS session. A TLS 1.3 ticket serves one resumption, so every
// ticket the server sends (on any of the session's connections) is kept and
// each data connection takes the newest unused one.
struct FtpSession::Tickets {
  std::vector<SSL_SESSION*> sessions;
  ~Tickets() {
    for (SSL_SESSION* s : sessions) SSL_SESSION_free(s);
  }
  static int index() {
    static const int i = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return i;
  }
  static int on_new_session(SSL* ssl, SSL_SESSION* session) {
    auto* self = static_cast<Tickets*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), index()));
    if (!self || self->sessions.size() >= 64) return 0;
    self->sessions.push_back(session);
    return 1;  // ours now
  }
  // A session to resume, owned by the caller; null when none was received.
  SSL_SESSION* take() {
    while (!sessions.empty()) {
      SSL_SESSION* newest = sessions.back();
      if (!SSL_SESSION_is_resumable(newest)) {
        sessions.pop_back();
        SSL_SESSION_free(newest);
        continue;
      }
      if (SSL_SESSION_get_protocol_version(newest) == TLS1_3_VERSION) {
        sessions.pop_back();
        return newest;
      }
      SSL_SESSION_up_ref(newest);  // a TLS 1.2 session resumes any number of times
      return newest;
    }
    return nullptr;
  }
};

FtpSession::FtpSession(FtpStream control, const FtpSettings& settings)
    : control_(std::move(control)),
      host_(settings.host),
      encoding_(settings.encoding),
      secure_(settings.secure),
      time_limit_(settings.time_limit),
      reply_limit_(settings.reply_limit) {}

Status FtpSession::start_tls() {
  if (!tls_context_) {
    auto context = ws::make_tls_context();
    if (!context) return context.failure().with_context("Failed to build TLS config");
    tls_context_ = std::shared_ptr<boost::asio::ssl::context>(std::move(context.value()));
    tickets_ = std::make_shared<Tickets>();
    SSL_CTX* ctx = tls_context_->native_handle();
    SSL_CTX_set_ex_data(ctx, Tickets::index(), tickets_.get());
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &Tickets::on_new_session);
  }
  return control_.start_tls(*tls_context_, host_, nullptr);
}

Result<FtpSession> FtpSession::connect(const FtpSettings& settings) {
  auto stream = FtpStream::connect(settings.host, settings.port, settings.time_limit);
  if (!stream) return stream.failure().with_context("Failed to connect to FTP server");
  FtpSession session(std::move(stream.value()), settings);

  if (settings.secure && settings.implicit_tls) {
    if (const Status tls = session.start_tls(); !tls) return tls.failure().with_context("Failed to read FTP response");
  }
  const auto greeting = session.read_reply();
  if (!greeting) return greeting.failure();
  if (greeting.value().code != 220 && greeting.value().code != 120) return Error{unexpected(greeting.value())};

  if (settings.secure && !settings.implicit_tls) {
    if (const auto auth = session.expect_reply({234, 334}, "AUTH TLS"); !auth) return auth.failure();
    if (const Status tls = session.start_tls(); !tls) return tls.failure().with_context("Failed to write FTP command");
  }

  const auto user = session.send_command("USER " + settings.user);
  if (!user) return user.failure();
  if (user.value().code == 331) {
    const auto pass = session.send_command("PASS " + settings.password);
    if (!pass) return pass.failure();
    if (pass.value().code != 230 && pass.value().code != 202) return Error{"FTP login failed: " + pass.value().text};
  } else if (user.value().code != 230) {
    return Error{"FTP login failed: " + user.value().text};
  }

  if (settings.secure) {
    for (const char* line : {"PBSZ 0", "PROT P"})
      if (const auto reply = session.expect_reply({200}, line); !reply) return reply.failure();
  }
  if (const auto binary = session.expect_reply({200}, "TYPE I"); !binary)
    log::warn(kLogTarget, "[ftp] failed to switch to binary mode: " + binary.error());
  if (const auto utf8 = session.expect_reply({200}, "OPTS UTF8 ON"); !utf8)
    log::debug(kLogTarget, "[ftp] UTF8 negotiation not supported: " + utf8.error());
  return session;
}

Result<FtpReply> FtpSession::send_command(std::string_view line) {
  log::debug(kLogTarget, "[ftp] > " + shown(line));
  std::string bytes = ftp_encode_text(encoding_, line);
  // A line break inside a path would start a second command.
  if (bytes.find_first_of("\r\n") != std::string::npos) return Error{"Failed to write FTP command: line break in the command"};
  bytes += "\r\n";
  if (const Status written = control_.write_all(bytes); !written)
    return written.failure().with_context("Failed to write FTP command");
  return read_reply();
}

Result<FtpReply> FtpSession::read_reply() {
  ReplyAssembler reply;
  const auto deadline = std::chrono::steady_clock::now() + reply_limit_;
  for (;;) {
    const auto end = buffer_.find('\n');
    if (end == std::string::npos) {
      if (buffer_.size() > kMaxReplyLineBytes) return Error{"Failed to read FTP response: a line is too long"};
      if (std::chrono::steady_clock::now() >= deadline)
        return Error{"Failed to read FTP response: no whole reply within " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(reply_limit_).count()) + " s",
                     ErrorKind::timed_out};
      char chunk[kReadChunk];
      const auto read = control_.read_some(chunk, sizeof chunk);
      if (!read) return read.failure().with_context("Failed to read FTP response");
      if (read.value() == 0) {
        if (reply.has_code()) return reply.take();
        return Error{"FTP server returned an empty response"};
      }
      buffer_.append(chunk, read.value());
      continue;
    }
    if (end > kMaxReplyLineBytes) return Error{"Failed to read FTP response: a line is too long"};
    std::string line = ftp_decode_text(encoding_, std::string_view(buffer_).substr(0, end));
    buffer_.erase(0, end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (const Status added = reply.add_line(std::move(line)); !added)
      return added.failure().with_context("Failed to read FTP response");
    if (reply.complete()) {
      const FtpReply done = reply.take();
      log::debug(kLogTarget, "[ftp] < " + std::to_string(done.code));
      return done;
    }
  }
}

Result<FtpReply> FtpSession::expect_reply(std::initializer_list<std::uint16_t> expected, std::string_view line) {
  auto reply = send_command(line);
  if (!reply) return reply;
  if (std::find(expected.begin(), expected.end(), reply.value().code) == expected.end())
    return Error{"Unexpected FTP response " + std::to_string(reply.value().code) + " for " + shown(line) + ": " +
                 reply.value().text};
  return reply;
}

Result<FtpStream> FtpSession::connect_data(std::uint16_t port) {
  auto data = FtpStream::connect(control_.peer_address(), port, time_limit_);
  if (!data) return data.failure().with_context("Failed to open FTP data connection");
  return data;
}

Status FtpSession::secure_data(FtpStream& data) {
  if (!secure_) return {};
  SSL_SESSION* ticket = tickets_->take();
  const Status tls = data.start_tls(*tls_context_, host_, ticket ? ticket : control_.tls_session());
  if (ticket) SSL_SESSION_free(ticket);
  if (!tls) return tls.failure().with_context("Failed to secure FTP data connection");
  return {};
}

}  // namespace corvix::transfer::ftp
