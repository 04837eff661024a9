// The descriptor of one captured terminal session, and the local and UTC
// time stamps that session logs and recordings put into names and headers.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "state/tab_config.h"

namespace corvix {

struct SessionMeta {
  std::string key;
  std::string name;
  std::string kind;
  std::string target;
  std::string cwd;

  bool operator==(const SessionMeta&) const = default;
};

SessionMeta session_meta_for_tab(const std::string& key, const TabConfig& tab);

// At most 48 characters, control and reserved characters as "_", trimmed;
// "session" when nothing is left.
std::string sanitize_log_name(std::string_view name);

// "YYYY-MM-DDTHH:MM:SSZ" of the system clock.
std::string utc_civil_now();
std::string utc_civil(std::time_t seconds);

// One reading of the local clock, formatted.
struct LocalStamp {
  std::string date;     // %Y-%m-%d
  std::string time;     // %H-%M-%S
  std::string iso;      // %Y-%m-%dT%H:%M:%S+hh:mm
};
LocalStamp local_stamp(std::time_t seconds);

// Whole seconds since 1970 of a file time; 0 when earlier.
std::uint64_t unix_seconds(std::filesystem::file_time_type time);

}  // namespace corvix
