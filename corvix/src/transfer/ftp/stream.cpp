#include "transfer/ftp/stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <cerrno>
#include <functional>
#include <limits>

#include "core/call_cancel.h"
#include "net/ws/tls.h"
#include "transfer/common/rate_watch.h"

namespace corvix::transfer::ftp {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

using Done = std::function<void(error_code, std::size_t)>;

constexpr int kMostUnsent = 128 * 1024;

struct FtpStream::Impl {
  explicit Impl(std::chrono::milliseconds time_limit) : limit(time_limit) {
    // Cancelling the call stops the operation under way, or the next one.
    cancel_registration = on_current_cancel([this] {
      cancelled = true;
      asio::post(io, [this] { cancel_socket(); });
    });
  }

  asio::io_context io{1};
  tcp::socket socket{io};
  std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls;
  std::chrono::milliseconds limit;
  bool broken = false;
  RateWatch rate;
  std::atomic<bool> cancelled{false};
  CallCancel::Registration cancel_registration;  // last: gone before anything it reaches

  // Starts one operation and runs it to its handler or to the time limit;
  // past the limit `cancel` stops it and the stream is given up.
  Result<std::size_t> wait(const std::function<void(Done)>& start, const std::function<void()>& cancel,
                           std::chrono::milliseconds within) {
    if (cancelled) return aborted();
    if (broken) return Error{"the connection is no longer usable"};
    bool done = false;
    error_code result;
    std::size_t count = 0;
    start([&](error_code ec, std::size_t n) {
      done = true;
      result = ec;
      count = n;
    });
    io.restart();
    const auto began = std::chrono::steady_clock::now();
    io.run_for(within);
    if (cancelled) {
      if (!done) {
        cancel();
        io.restart();
        io.run();
      }
      broken = true;
      return aborted();
    }
    if (!done) {
      cancel();
      io.restart();
      io.run();
      broken = true;
      return Error{"timed out after " + std::to_string(within.count() / 1000) + " seconds"};
    }
    if (result) {
      broken = true;
      return Error{result.message()};
    }
    rate.moved(count);
    rate.waited(std::chrono::steady_clock::now() - began);
    if (Status slow = rate.check(); !slow) {
      broken = true;
      return slow.failure();
    }
    return count;
  }
  static Error aborted() { return Error{"aborted: the tab was closed", ErrorKind::aborted}; }
  Result<std::size_t> wait(const std::function<void(Done)>& start) {
    return wait(start, [this] { cancel_socket(); }, limit);
  }
  void cancel_socket() {
    error_code ignored;
    socket.cancel(ignored);
  }
};

FtpStream::FtpStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FtpStream::FtpStream(FtpStream&&) noexcept = default;
FtpStream& FtpStream::operator=(FtpStream&&) noexcept = default;
FtpStream::~FtpStream() = default;

Result<FtpStream> FtpStream::connect(std::string_view host, std::uint16_t port, std::chrono::milliseconds limit) {
  auto impl = std::make_unique<Impl>(limit);
  tcp::resolver resolver(impl->io);
  tcp::resolver::results_type found;
  const auto resolved = impl->wait(
      [&](Done done) {
        resolver.async_resolve(std::string(host), std::to_string(port), tcp::resolver::numeric_service,
                               [&found, done](error_code ec, tcp::resolver::results_type results) {
                                 found = std::move(results);
                                 done(ec, 0);
                               });
      },
      [&] { resolver.cancel(); }, limit);
  if (!resolved) return resolved.failure();
  if (found.empty()) return Error{"the name resolved to no address"};

  std::string failure;
  for (const auto& entry : found) {
    const tcp::endpoint endpoint = entry.endpoint();
    const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      failure = error_code(errno, boost::system::system_category()).message();
      continue;
    }
    error_code ec;
    impl->socket.assign(endpoint.protocol(), fd, ec);
    if (ec) {
      failure = ec.message();
      continue;
    }
    impl->broken = false;
    const auto connected =
        impl->wait([&](Done done) { impl->socket.async_connect(endpoint, [done](error_code e) { done(e, 0); }); });
    if (connected) {
      impl->socket.set_option(tcp::no_delay(true), ec);
      // Little unsent data waits in the socket, so an upload's segments go
      // out from our own sends rather than from the server's acknowledgements:
      // on loopback that work otherwise runs on the server's time.
      ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kMostUnsent, sizeof kMostUnsent);
      return FtpStream(std::move(impl));
    }
    failure = connected.error();
    impl->socket.close(ec);
  }
  return Error{failure};
}

Status FtpStream::start_tls(asio::ssl::context& context, std::string_view host, SSL_SESSION* resume) {
  impl_->tls = std::make_unique<asio::ssl::stream<tcp::socket&>>(impl_->socket, context);
  SSL* session = impl_->tls->native_handle();
  if (const Status named = ws::prepare_tls_session(session, host); !named)
    return named.failure().with_context("Invalid TLS server name '" + std::string(host) + "'");
  if (resume) SSL_set_session(session, resume);
  const auto shaken = impl_->wait([&](Done done) {
    impl_->tls->async_handshake(asio::ssl::stream_base::client, [done](error_code e) { done(e, 0); });
  });
  if (!shaken) {
    const std::string verdict = ws::verify_failure(session);
    return Error{"TLS handshake failed: " + shaken.error() + (verdict.empty() ? "" : " (" + verdict + ")")};
  }
  return {};
}

SSL_SESSION* FtpStream::tls_session() const { return impl_->tls ? SSL_get0_session(impl_->tls->native_handle()) : nullptr; }

Result<std::size_t> FtpStream::read_some(char* data, std::size_t size) {
  Impl& s = *impl_;
  if (s.broken) return Error{"the connection is no longer usable"};
  bool ended = false;
  const auto read = s.wait([&](Done done) {
    auto handler = [done, &ended](error_code e, std::size_t n) {
      if (e == asio::error::eof || e == asio::ssl::error::stream_truncated) {
        ended = true;
        e = {};
      }
      done(e, n);
    };
    if (s.tls) s.tls->async_read_some(asio::buffer(data, size), handler);
    else s.socket.async_read_some(asio::buffer(data, size), handler);
  });
  if (read && ended) {
    s.broken = true;  // nothing follows the end
    // A stream that ended in order keeps the tickets it brought resumable
    // (OpenSSL spoils the session of a connection freed before its shutdown).
    if (s.tls) SSL_set_shutdown(s.tls->native_handle(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
  }
  return read;
}

Status FtpStream::write_all(std::string_view bytes) {
  Impl& s = *impl_;
  // Each send takes all that is left (asio's own condition hands the socket
  // 64 KiB a time, with a turn of the loop between them).
  const auto all_left = [](const error_code& e, std::size_t) -> std::size_t {
    return e ? 0 : std::numeric_limits<std::size_t>::max();
  };
  const auto written = s.wait([&](Done done) {
    if (s.tls) asio::async_write(*s.tls, asio::buffer(bytes.data(), bytes.size()), all_left, done);
    else asio::async_write(s.socket, asio::buffer(bytes.data(), bytes.size()), all_left, done);
  });
  if (!written) return written.failure();
  return {};
}

void FtpStream::finish_sending() {
  Impl& s = *impl_;
  if (s.broken) return;
  if (s.tls) {
    // The close alert tells the server the upload is whole; its answering
    // alert is not needed, so the wait is short.
    s.wait([&](Done done) { s.tls->async_shutdown([done](error_code e) { done(e, 0); }); },
           [&] { s.cancel_socket(); }, std::min(s.limit, std::chrono::milliseconds(5000)));
  }
  error_code ignored;
  s.socket.shutdown(tcp::socket::shutdown_send, ignored);
  s.broken = true;
}

std::string FtpStream::peer_address() const {
  error_code ec;
  const auto endpoint = impl_->socket.remote_endpoint(ec);
  return ec ? std::string() : endpoint.address().to_string();
}

}  // namespace corvix::transfer::ftp
