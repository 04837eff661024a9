#include "capture/session_log/session_meta.h"

#include <chrono>
#include <cstdio>

#include "base/unicode_text.h"
#include "core/base.h"

namespace corvix {

namespace {

std::string endpoint(const std::optional<std::string>& user, const std::optional<std::string>& host,
                     const std::optional<std::uint16_t>& port, std::uint16_t default_port) {
  if (!user || user->empty()) return host.value_or("");
  return *user + "@" + host.value_or("") + ":" + std::to_string(port.value_or(default_port));
}

std::size_t character_length(unsigned char lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

}  // namespace

std::uint64_t unix_seconds(std::filesystem::file_time_type time) {
  const auto system = std::chrono::file_clock::to_sys(time);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

SessionMeta session_meta_for_tab(const std::string& key, const TabConfig& tab) {
  SessionMeta meta{key, tab.name, std::string(record::EnumNames<ShellType>::names[static_cast<std::size_t>(tab.shellType)]), {},
                   tab.cwd};
  if (tab.shellType == ShellType::ssh) meta.target = endpoint(tab.sshUser, tab.sshHost, tab.sshPort, 22);
  if (tab.shellType == ShellType::ftp || tab.shellType == ShellType::ftps)
    meta.target = endpoint(tab.ftpUser, tab.ftpHost, tab.ftpPort, 21);
  return meta;
}

std::string sanitize_log_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0, n = 0; i < name.size() && n < 48; ++n) {
    const auto lead = static_cast<unsigned char>(name[i]);
    const std::size_t length = character_length(lead);
    if (lead < 0x20 || std::string_view("<>:/\\|?*\"").find(static_cast<char>(lead)) != std::string_view::npos) {
      out += '_';
    } else {
      out += name.substr(i, length);
    }
    i += length;
  }
  const std::string trimmed(trim_white_space(out));
  return trimmed.empty() ? "session" : trimmed;
}

std::string utc_civil(std::time_t seconds) {
  if (seconds < 0) seconds = 0;
  // Days to the proleptic Gregorian calendar, eras of 146,097 days from March.
  const long long days = seconds / 86400;
  const long long of_day = seconds % 86400;
  const long long z = days + 719468;
  const long long era = z / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long year = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) ++year;
  char text[128];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", year, month, day, of_day / 3600,
                of_day / 60 % 60, of_day % 60);
  return text;
}

std::string utc_civil_now() { return utc_civil(std::time(nullptr)); }

LocalStamp local_stamp(std::time_t seconds) {
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  char date[64], time[64], iso[128];
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  std::strftime(time, sizeof time, "%H-%M-%S", &tm);
  const long offset = tm.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  char clock[64];
  std::strftime(clock, sizeof clock, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(iso, sizeof iso, "%s%c%02ld:%02ld", clock, offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
  return {date, time, iso};
}

}  // namespace corvix
