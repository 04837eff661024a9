#include "vorlink/rv.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <chrono>

#include "base/unicode_text.h"
#include "desk_protocol/relay_handshake.h"
#include "socket_util.h"
#include "vorlink/io_error.h"

namespace vorlink::rv {

namespace {

using zembrik::Error;
using zembrik::ErrorKind;

Error io_error(std::string text) { return {"rv IO: " + text}; }
// A failed socket call, of its errno's kind; EAGAIN reads as a time-out.
Error socket_failure(int error) { return socket_error(error).with_context("rv IO"); }
Error refused(std::string_view line) { return {"rv 被拒：" + std::string(line), ErrorKind::refused}; }
Error bad_response(std::string detail) { return {"rv 响应不合法：" + detail, ErrorKind::invalid_data}; }
Error too_long(std::size_t length) {
  return {"rv 响应超长：" + std::to_string(length) + " > " + std::to_string(kMaxAnswerLine), ErrorKind::invalid_data};
}
Error missing(std::string_view key) { return {"rv 响应缺字段：" + std::string(key), ErrorKind::invalid_data}; }
Error bad_candidate(std::string_view key) {
  return {"rv 候选字段含非法字符：" + std::string(key), ErrorKind::invalid_data};
}

bool writable_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Steps shared by both field readers: the key's needle, then the first ':'
// after it. Returns the position just after the ':'.
std::optional<std::size_t> value_start(std::string_view text, std::string_view key) {
  const std::string needle = "\"" + std::string(key) + "\"";
  const auto at = text.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const auto colon = text.find(':', at + needle.size());
  if (colon == std::string_view::npos) return std::nullopt;
  std::size_t pos = colon + 1;
  while (pos < text.size() && is_space(text[pos])) ++pos;
  return pos;
}

}  // namespace

zembrik::Result<std::string> write_rendezvous_offer(const RendezvousOffer& offer) {
  const std::pair<std::string_view, const std::string*> fields[] = {
      {"role", &offer.role}, {"v6", &offer.v6},     {"v4r", &offer.v4r},   {"v4lan", &offer.v4lan},
      {"fp", &offer.fp},     {"ca", &offer.ca},     {"room", &offer.room},
  };
  std::string line = "{";
  for (const auto& [key, value] : fields) {
    if (!writable_value(*value)) return bad_candidate(key);
    line += "\"" + std::string(key) + "\":\"" + *value + "\",";
  }
  line += "\"ts\":" + std::to_string(offer.ts) + "}";
  return line;
}

zembrik::Result<std::string> offer_text_field(std::string_view text, std::string_view key) {
  const auto start = value_start(text, key);
  if (!start || *start >= text.size() || text[*start] != '"') return missing(key);
  std::string value;
  for (std::size_t pos = *start + 1; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"') {
      if (!zembrik::is_utf8(value)) return bad_response("非 UTF-8");
      return value;
    }
    if (c != '\\') {
      value.push_back(c);
      continue;
    }
    if (++pos == text.size()) break;
    switch (const char escaped = text[pos]) {
      case 'n': value.push_back('\n'); break;
      case 't': value.push_back('\t'); break;
      case 'u': return bad_response("不支持 \\u 转义");
      default: value.push_back(escaped); break;
    }
  }
  return bad_response("字段 " + std::string(key) + " 的字符串没闭合");
}

zembrik::Result<std::int64_t> offer_integer_field(std::string_view text, std::string_view key) {
  const auto start = value_start(text, key);
  if (!start) return missing(key);
  std::size_t end = *start;
  while (end < text.size() && (text[end] == '-' || (text[end] >= '0' && text[end] <= '9'))) ++end;
  const std::string_view run = text.substr(*start, end - *start);
  std::int64_t value = 0;
  const auto [stop, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
  if (run.empty() || ec != std::errc{} || stop != run.data() + run.size()) {
    return bad_response("字段 " + std::string(key) + " 不是整数");
  }
  return value;
}

zembrik::Result<RendezvousOffer> parse_rendezvous_offer(std::string_view text) {
  RendezvousOffer offer;
  const std::pair<std::string_view, std::string*> fields[] = {
      {"role", &offer.role}, {"v6", &offer.v6},     {"v4r", &offer.v4r},   {"v4lan", &offer.v4lan},
      {"fp", &offer.fp},     {"ca", &offer.ca},     {"room", &offer.room},
  };
  for (const auto& [key, value] : fields) {
    auto field = offer_text_field(text, key);
    if (!field) return std::move(field).failure();
    *value = std::move(field).value();
  }
  auto ts = offer_integer_field(text, "ts");
  if (!ts) return std::move(ts).failure();
  offer.ts = ts.value();
  return offer;
}

zembrik::Result<RendezvousOffer> parse_rendezvous_answer(std::string_view line) {
  const std::string_view trimmed = zembrik::trim_white_space(line);
  if (trimmed.starts_with("-ERR")) return refused(trimmed);
  if (trimmed.size() > kMaxAnswerLine) return too_long(trimmed.size());
  return parse_rendezvous_offer(trimmed);
}

std::string relay_handshake_line(std::string_view room, std::string_view role, std::string_view token) {
  return desk_protocol::relay_handshake_line(room, role, "rv", token);
}

namespace {

using detail::UniqueFd;

zembrik::Result<UniqueFd> connect_with_timeout(const SocketAddress& relay, std::chrono::milliseconds timeout) {
  UniqueFd fd(::socket(relay.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return io_error(detail::last_error_text());
  if (::connect(fd.get(), relay.data(), static_cast<socklen_t>(relay.size())) != 0) {
    if (errno != EINPROGRESS) return io_error(detail::last_error_text());
    pollfd p{fd.get(), POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready < 0) return io_error(detail::last_error_text());
    if (ready == 0) return socket_failure(ETIMEDOUT);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return io_error(detail::last_error_text());
    if (error != 0) return socket_failure(error);
  }
  if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return io_error(detail::last_error_text());
  }
  return fd;
}

zembrik::Status send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return socket_failure(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Up to and including the first line feed, or to the end of the stream, but
// never more than one byte past the longest accepted line. The whole line has
// `timeout` from the first read on: a relay that drips bytes cannot stretch it.
zembrik::Result<std::string> read_answer_line(int fd, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  std::string line;
  char buffer[kMaxAnswerLine];
  while (line.size() <= kMaxAnswerLine) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) return socket_failure(ETIMEDOUT);
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return socket_failure(errno);
    }
    if (ready == 0) return socket_failure(ETIMEDOUT);
    const std::size_t room = kMaxAnswerLine + 1 - line.size();
    const ssize_t n = ::recv(fd, buffer, std::min(room, sizeof buffer), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return socket_failure(errno);
    }
    if (n == 0) break;
    const std::string_view got(buffer, static_cast<std::size_t>(n));
    const auto feed = got.find('\n');
    line.append(got.substr(0, feed == std::string_view::npos ? got.size() : feed + 1));
    if (feed != std::string_view::npos) break;
  }
  return line;
}

}  // namespace

zembrik::Result<RendezvousOffer> rendezvous_exchange(const ExchangeRequest& request) {
  auto connected = connect_with_timeout(request.relay, request.timeout);
  if (!connected) return std::move(connected).failure();
  const UniqueFd fd = std::move(connected).value();
  for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    if (auto set = detail::set_socket_timeout(fd.get(), option, request.timeout); !set) {
      return set.failure().with_context("rv IO");
    }
  }
  if (auto sent = send_all(fd.get(), relay_handshake_line(request.room, request.role, request.token)); !sent) {
    return std::move(sent).failure();
  }
  auto offer_line = write_rendezvous_offer(request.offer);
  if (!offer_line) return std::move(offer_line).failure();
  for (std::string_view part : {std::string_view(offer_line.value()), std::string_view("\n")}) {
    if (auto sent = send_all(fd.get(), part); !sent) {
      // A relay that refuses answers the handshake line and closes: the
      // refusal it sent ahead of the close is the answer, not the failed send.
      if (sent.kind() != ErrorKind::aborted) return std::move(sent).failure();
      auto answer = read_answer_line(fd.get(), request.timeout);
      if (answer && zembrik::trim_white_space(answer.value()).starts_with("-ERR")) {
        return parse_rendezvous_answer(answer.value());
      }
      return std::move(sent).failure();
    }
  }
  auto answer = read_answer_line(fd.get(), request.timeout);
  if (!answer) return std::move(answer).failure();
  const std::string& line = answer.value();
  if (line.empty()) return bad_response("中继在读响应前关了连接");
  if (line.size() > kMaxAnswerLine) return too_long(line.size());
  if (!zembrik::is_utf8(line)) return io_error("answer is not valid UTF-8");
  return parse_rendezvous_answer(line);
}

}  // namespace vorlink::rv
