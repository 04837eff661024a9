// The startup benchmark's anchor: a bare Beast HTTP server on 127.0.0.1 that
// prints one line when it listens and answers every request with 200 until
// SIGINT or SIGTERM.
#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <cstdio>
#include <memory>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

void serve(std::shared_ptr<tcp::socket> socket) {
  auto buffer = std::make_shared<beast::flat_buffer>();
  auto request = std::make_shared<http::request<http::string_body>>();
  http::async_read(*socket, *buffer, *request, [socket, buffer, request](beast::error_code error, std::size_t) {
    if (error) return;
    auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, request->version());
    response->body() = "ok";
    response->prepare_payload();
    http::async_write(*socket, *response, [socket, response](beast::error_code, std::size_t) {});
  });
}

void accept(tcp::acceptor& acceptor) {
  acceptor.async_accept([&acceptor](beast::error_code error, tcp::socket socket) {
    if (error) return;
    serve(std::make_shared<tcp::socket>(std::move(socket)));
    accept(acceptor);
  });
}

}  // namespace

int main() {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](beast::error_code, int) { io.stop(); });
  accept(acceptor);
  std::printf("anchor: serving http://127.0.0.1:%u/\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
  std::fflush(stdout);
  io.run();
  return 0;
}
