// Log lines, by level and target (the module path a line comes from). The
// process's sink decides where lines go; until one is installed they go to
// standard error. Secrets never reach a log line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zembrik::log {

// In order of growing detail: a filter at `info` passes error, warn and info.
enum class Level { error, warn, info, debug, trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// Which lines pass: the most detailed level per target. A rule for "a::b" also
// covers its submodules ("a::b::c", not "a::bc"); the longest matching rule wins.
struct Filter {
  Level level = Level::info;  // for targets that no rule covers
  std::vector<std::pair<std::string, Level>> rules;

  bool allows(Level line, std::string_view target) const;
};

// Comma-separated items, each a level ("warn", any case) or "target=level";
// a bare level sets the default. Empty items are skipped, so "" is valid and
// means info. None when any item is malformed.
std::optional<Filter> parse_filter(std::string_view text);

// The filter that ZEMBRIK_LOG asks for; info when it is unset or invalid.
Filter filter_from_env();

// Lines the filter refuses are dropped before they reach the sink. Until a
// filter is set every line passes.
void set_filter(Filter filter);

// Whether a line at this level and target would pass, to skip building it.
bool enabled(Level level, std::string_view target);

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Replaces the sink; an empty one restores standard error.
void set_sink(Sink sink);

void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { write(Level::error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::debug, target, message); }
inline void trace(std::string_view target, std::string_view message) { write(Level::trace, target, message); }

}  // namespace zembrik::log
