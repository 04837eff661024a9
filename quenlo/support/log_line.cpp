#include "support/log_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "support/agent_dir.h"

namespace quenlo::support {

namespace {

constexpr std::int64_t kUtcPlus8 = 8 * 3600;

// Proleptic Gregorian date of a day count since 1970-01-01 (days >= 0).
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const std::int64_t era = days / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
}

void append_line(const std::filesystem::path& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace

UnixClock system_unix_clock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

std::string log_stamp(std::int64_t unix_seconds) {
  const std::int64_t local = (unix_seconds < 0 ? 0 : unix_seconds) + kUtcPlus8;
  const std::int64_t days = local / 86400;
  const std::int64_t second_of_day = local % 86400;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days, year, month, day);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(year), month, day,
                static_cast<long long>(second_of_day / 3600), static_cast<long long>(second_of_day / 60 % 60),
                static_cast<long long>(second_of_day % 60));
  return text;
}

LogWriter::LogWriter(std::filesystem::path folder, UnixClock clock, std::ostream& echo)
    : folder_(std::move(folder)), clock_(std::move(clock)), echo_(echo) {}

void LogWriter::set_file_name(std::string_view name) {
  const std::lock_guard lock(name_lock_);
  file_name_ = name;
}

void LogWriter::write(std::string_view message) {
  const std::lock_guard lock(write_lock_);
  echo_ << message << '\n';
  echo_.flush();
  std::filesystem::path path;
  {
    const std::lock_guard name(name_lock_);
    path = folder_ / file_name_;
  }
  std::string line = "[" + log_stamp(clock_()) + "] ";
  line.append(message);
  line += '\n';
  append_line(path, line);
}

namespace {

// Never destroyed: threads that outlive main (a channel's reader left to the
// process's end) still log while static objects are torn down.
LogWriter& process_writer() {
  static LogWriter& writer = *new LogWriter(agent_dir(), system_unix_clock(), std::cout);
  return writer;
}

}  // namespace

void log_line(std::string_view message) { process_writer().write(message); }

void set_log_file_name(std::string_view name) { process_writer().set_file_name(name); }

}  // namespace quenlo::support
