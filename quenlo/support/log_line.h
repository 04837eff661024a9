// The agent's log writer: every message goes to standard output and, with a
// UTC+8 time stamp, to the current role's log file in the agent's folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace quenlo::support {

inline constexpr std::string_view kServiceLog = "_proto_service.log";
inline constexpr std::string_view kAgentLog = "_proto_agent.log";
inline constexpr std::string_view kDeskHostLog = "_proto_desk_host.log";

// Seconds since 1970-01-01 00:00:00 UTC; may be negative.
using UnixClock = std::function<std::int64_t()>;
UnixClock system_unix_clock();

// "YYYY-MM-DD hh:mm:ss" at UTC+8 without daylight saving; a time before 1970
// counts as 1970-01-01 00:00:00 UTC.
std::string log_stamp(std::int64_t unix_seconds);

class LogWriter {
 public:
  LogWriter(std::filesystem::path folder, UnixClock clock, std::ostream& echo);

  void set_file_name(std::string_view name);
  // Echoes the message, then appends "[stamp] message\n" to the file, opened
  // and closed for this line; a file that cannot be written loses the line.
  void write(std::string_view message);

 private:
  std::mutex write_lock_;
  std::mutex name_lock_;
  std::filesystem::path folder_;
  std::string file_name_{kServiceLog};
  UnixClock clock_;
  std::ostream& echo_;
};

// The process's writer: the agent's folder, the system clock, standard output.
void log_line(std::string_view message);
void set_log_file_name(std::string_view name);

}  // namespace quenlo::support
