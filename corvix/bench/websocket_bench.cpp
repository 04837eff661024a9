// websocket: from a loopback server to the client, 1 GiB as 64 KiB binary
// messages and 1,000,000 8-byte binary messages, read by our client and by a
// Boost.Beast websocket client from the same server in the same run. One line
// per stream form; the last line is the larger of the two ratios.
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench_timing.h"
#include "net/ws/handshake.h"
#include "net/ws/stream.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// The server's thread and the client share one core, the same for both
// clients: unpinned, a loopback stream's speed depends on where the scheduler
// puts the two threads (by up to a factor of two from run to run), which would
// decide the figures more than the clients do. The core is the second of
// those the program was started on (the first when it has one), so that
// `taskset` keeps it off cores others use.
int shared_core() {
  static const int core = [] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
    int first = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &allowed)) continue;
      if (first >= 0) return cpu;
      first = cpu;
    }
    return first;
  }();
  return core;
}

void pin_to_shared_core() {
  const int core = shared_core();
  if (core < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

struct Form {
  const char* name;
  std::size_t message_size;
  std::size_t messages;
};

// Server frames (never masked) of one stream form, written in large blocks.
class StreamServer {
 public:
  StreamServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0)
      corvix::bench::fail("websocket", "the stream server cannot listen");
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~StreamServer() { ::close(listener_); }
  std::uint16_t port() const { return port_; }

  // Serves one connection with `form`, on a thread of its own.
  std::thread serve(const Form& form) {
    return std::thread([this, form] {
      pin_to_shared_core();
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) corvix::bench::fail("websocket", "the client left before its upgrade");
        head.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string key = corvix::ws::ws_header_value(head, "sec-websocket-key").value_or("");
      const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: " + corvix::ws::ws_accept_key(key) + "\r\n\r\n";
      write_all(fd, answer);
      // A block of whole frames, at most about 1 MiB, written as often as it takes.
      std::string frame(form.message_size < 126 ? 2 : 10, '\0');
      frame[0] = static_cast<char>(0x82);
      if (form.message_size < 126) {
        frame[1] = static_cast<char>(form.message_size);
      } else {
        frame[1] = 127;
        for (int i = 0; i < 8; ++i) frame[2 + i] = static_cast<char>(form.message_size >> (8 * (7 - i)));
      }
      frame.append(form.message_size, 'x');
      const std::size_t per_block = std::max<std::size_t>(1, (1 << 20) / frame.size());
      std::string block;
      for (std::size_t i = 0; i < per_block; ++i) block += frame;
      std::size_t left = form.messages;
      while (left >= per_block) {
        write_all(fd, block);
        left -= per_block;
      }
      write_all(fd, std::string_view(block).substr(0, left * frame.size()));
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
      ::close(fd);
    });
  }

 private:
  static void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n <= 0) corvix::bench::fail("websocket", "the client stopped reading");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
};

void read_with_ours(StreamServer& server, const Form& form) {
  std::thread serving = server.serve(form);
  asio::io_context io;
  std::size_t bytes = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto connected = co_await corvix::ws::ws_connect({"127.0.0.1", server.port(), "", false}, "/");
        if (!connected) {
          corvix::bench::fail("websocket", connected.error());
        }
        corvix::ws::WsStream ws = std::move(connected.value());
        for (std::size_t i = 0; i < form.messages; ++i) {
          auto message = co_await ws.async_read();
          if (!message) corvix::bench::fail("websocket", "our client's read failed: " + message.error());
          bytes += message.value().payload.size();
        }
      },
      asio::detached);
  io.run();
  serving.join();
  if (bytes != form.messages * form.message_size) corvix::bench::fail("websocket", "bytes went missing");
}

void read_with_beast(StreamServer& server, const Form& form) {
  std::thread serving = server.serve(form);
  asio::io_context io;
  std::size_t bytes = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        beast::websocket::stream<tcp::socket> ws(io);
        co_await ws.next_layer().async_connect({asio::ip::address_v4::loopback(), server.port()}, asio::use_awaitable);
        ws.next_layer().set_option(tcp::no_delay(true));
        co_await ws.async_handshake("127.0.0.1", "/", asio::use_awaitable);
        beast::flat_buffer buffer;
        for (std::size_t i = 0; i < form.messages; ++i) {
          bytes += co_await ws.async_read(buffer, asio::use_awaitable);
          buffer.consume(buffer.size());
        }
        beast::error_code ignored;
        ws.next_layer().close(ignored);
      },
      asio::detached);
  io.run();
  serving.join();
  if (bytes != form.messages * form.message_size) corvix::bench::fail("websocket", "bytes went missing");
}

}  // namespace

// With an argument, only that client ("ours" or "anchor") reads the 64 KiB
// form once: for looking at one side with strace or perf.
int main(int argc, char** argv) {
  corvix::bench::give_up_after("websocket", std::chrono::minutes(10));
  pin_to_shared_core();
  const Form forms[] = {{"websocket (1 GiB in 64 KiB messages)", 65536, 16384},
                        {"websocket (1,000,000 8-byte messages)", 8, 1'000'000}};
  StreamServer server;
  if (argc > 1) {
    const std::string side = argv[1];
    const Form& form = forms[argc > 2 ? 1 : 0];
    if (side == "ours") read_with_ours(server, form);
    if (side == "anchor") read_with_beast(server, form);
    return 0;
  }
  corvix::bench::Figures worst{0, 1};
  for (const Form& form : forms) {
    const auto figures = corvix::bench::compare([&] { read_with_ours(server, form); },
                                                [&] { read_with_beast(server, form); }, 5, 1);
    corvix::bench::report(form.name, figures);
    if (figures.ours_ms / figures.anchor_ms > worst.ours_ms / worst.anchor_ms) worst = figures;
  }
  corvix::bench::report("websocket", worst);
}
