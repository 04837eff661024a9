#include "roles/token_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenlo::roles {

zembrik::Result<std::string> read_token_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return zembrik::Error{"标准输入上没有等到令牌", zembrik::ErrorKind::timed_out};
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno != EINTR) return zembrik::Error{std::string("读令牌失败：") + std::strerror(errno)};
    if (polled <= 0) continue;
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return zembrik::Error{std::string("读令牌失败：") + std::strerror(errno)};
    if (got == 0 || c == '\n') break;
    if (line.size() >= kTokenLimit) return zembrik::Error{"令牌过长", zembrik::ErrorKind::invalid_data};
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

zembrik::Result<ResolvedToken> resolve_token(const std::string& option, int input_fd) {
  if (option != "-") return ResolvedToken{option, !option.empty()};
  auto read = read_token_line(input_fd);
  if (!read) return read.failure();
  return ResolvedToken{std::move(read.value()), false};
}

}  // namespace quenlo::roles
