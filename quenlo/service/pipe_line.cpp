#include "service/pipe_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/unicode_text.h"

namespace quenlo::service {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool LineReader::fill(std::optional<std::chrono::steady_clock::time_point> deadline, bool& timed_out) {
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    pollfd ready{fd_, POLLIN, 0};
    const int waited = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
    if (waited == 0) {
      timed_out = true;
      return false;
    }
    if (waited < 0 && errno != EINTR) return false;
    if (waited < 0) return fill(deadline, timed_out);
  }
  char chunk[4096];
  ssize_t got;
  do got = ::recv(fd_, chunk, sizeof chunk, 0);
  while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  buffer_.erase(0, position_);
  position_ = 0;
  buffer_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

LineReader::Read LineReader::read_line(std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    while (position_ < buffer_.size()) {
      const char c = buffer_[position_++];
      if (c == '\r') continue;
      if (c == '\n') return {Outcome::line, zembrik::decode_utf8_lossy(std::exchange(line_, {}))};
      line_ += c;
      if (line_.size() > kLineLimit) return {Outcome::line, zembrik::decode_utf8_lossy(std::exchange(line_, {}))};
    }
    bool timed_out = false;
    if (!fill(deadline, timed_out)) {
      if (timed_out) return {Outcome::timed_out, {}};
      if (!line_.empty()) return {Outcome::line, zembrik::decode_utf8_lossy(std::exchange(line_, {}))};
      return {Outcome::end, {}};
    }
  }
}

zembrik::Status write_line(int fd, std::string_view text) {
  std::string line(text);
  line += '\n';
  ssize_t sent;
  do sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x ", static_cast<unsigned>(errno));
    return zembrik::Error{code + std::string(std::strerror(errno)), zembrik::ErrorKind::aborted};
  }
  if (static_cast<std::size_t>(sent) != line.size()) return zembrik::Error{"short write", zembrik::ErrorKind::aborted};
  return {};
}

std::optional<std::string_view> word_value(std::string_view line, std::string_view prefix) {
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    std::size_t end = i;
    while (end < line.size() && !is_blank(line[end])) ++end;
    const std::string_view word = line.substr(i, end - i);
    if (word.starts_with(prefix)) return word.substr(prefix.size());
    i = end;
  }
  return std::nullopt;
}

std::string mask_token(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (is_blank(line[i])) {
      out += line[i++];
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && !is_blank(line[end])) ++end;
    const std::string_view word = line.substr(i, end - i);
    out += word.starts_with("token=") ? std::string_view("token=***") : word;
    i = end;
  }
  return out;
}

}  // namespace quenlo::service
