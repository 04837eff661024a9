// The process's log output: app.log in the data directory plus a copy of every
// line on standard error. Installed once at start-up, before anything else logs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unistd.h>

#include "base/log.h"
#include "core/base.h"

namespace corvix {

inline constexpr std::string_view kLogSinkTarget = "corvix_lib::log_sink";
inline constexpr std::string_view kLogFileName = "app.log";
// app.log larger than this is renamed aside, at start-up and while running.
inline constexpr std::uintmax_t kLogRotateAbove = 8 * 1024 * 1024;
// The most of one front-end message that reaches the log.
inline constexpr std::size_t kRendererMessageLimit = 16 * 1024;

// "[2026-01-02T03:04:05Z INFO  corvix_lib::tray] [tray] ...\n": UTC time in
// whole seconds, the level left-aligned in five columns. Line feeds inside the
// message are kept as they are.
std::string format_log_line(std::chrono::system_clock::time_point when, log::Level level, std::string_view target,
                            std::string_view message);

// When `file` is larger than kLogRotateAbove, renames it to "app-<unix seconds>.log"
// beside it (seconds of `now`, 0 before 1970) and returns the new path; an
// existing file of that name is never replaced. Empty when nothing was renamed.
std::filesystem::path rotate_log_file(const std::filesystem::path& file, std::chrono::system_clock::time_point now);

using LogClock = std::function<std::chrono::system_clock::time_point()>;

// One formatted record at a time: appended to the file in a single write under
// the mutex, then copied to `copy_fd` outside it. Errors lose that record only.
// Once the file has grown past kLogRotateAbove it is rotated (rotate_log_file)
// before the next record, which goes to a new file.
class LogSinkWriter {
 public:
  // Opens (creating, mode 0600) `path` for appending; is_open() tells whether it worked.
  LogSinkWriter(const std::filesystem::path& path, int copy_fd, LogClock clock = std::chrono::system_clock::now);
  ~LogSinkWriter();
  LogSinkWriter(const LogSinkWriter&) = delete;
  LogSinkWriter& operator=(const LogSinkWriter&) = delete;

  bool is_open() const { return open_; }
  void write(std::string_view record);

 private:
  void rotate_if_full();

  std::filesystem::path path_;
  LogClock clock_;
  bool open_ = false;
  std::mutex mutex_;
  int fd_;
  std::uintmax_t size_ = 0;  // of the open file, as far as this writer knows
  int copy_fd_;
};

struct LogSinkOptions {
  LogClock clock = std::chrono::system_clock::now;
  int copy_fd = STDERR_FILENO;
};

// Rotates and opens app.log, installs the sink and the filter from ZEMBRIK_LOG,
// and logs where lines go (a warning when only standard error is left).
void open_log_sink();
void open_log_sink(const LogSinkOptions& options);

// A line from the front end: line feeds become " | ", `level` "warn", "error"
// or "debug" keeps its level and anything else logs at info. A message longer
// than kRendererMessageLimit is cut there (at a character boundary) and marked
// with "… (<n> bytes cut)".
void renderer_log_line(std::string_view level, std::string_view message);

}  // namespace corvix
