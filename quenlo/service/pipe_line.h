// The service pipe's framing: one UTF-8 text line per message, ended by LF.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quenlo::service {

// A line longer than this arrives in parts of this length plus one byte.
inline constexpr std::size_t kLineLimit = 4096;

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  enum class Outcome { line, end, timed_out };
  struct Read {
    Outcome outcome;
    std::string text;  // invalid UTF-8 replaced by U+FFFD
  };
  // The next line: CR dropped, a last line without LF delivered at the end of
  // the data. Without a deadline it waits as long as the peer is silent.
  Read read_line(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  // Whether a whole or partial line is already buffered.
  bool has_buffered() const { return position_ < buffer_.size(); }

 private:
  bool fill(std::optional<std::chrono::steady_clock::time_point> deadline, bool& timed_out);

  int fd_;
  std::string buffer_;
  std::size_t position_ = 0;
  std::string line_;
};

// Writes the text and LF in one call; never raises SIGPIPE. The error reads
// "0x<errno, 8 hex digits> <system text>".
zembrik::Status write_line(int fd, std::string_view text);

// The rest of the first blank-separated word that begins with `prefix`.
std::optional<std::string_view> word_value(std::string_view line, std::string_view prefix);

// The line with the value of every "token=" word replaced by "***".
std::string mask_token(std::string_view line);

}  // namespace quenlo::service
