// Log lines, by level and target (the module path a line comes from). The
// process's sink decides where lines go; until one is installed they go to
// standard error. Secrets never reach a log line.
#pragma once

#include <functional>
#include <string_view>

namespace corvix::log {

enum class Level { error, warn, info, debug, trace };

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Replaces the sink; an empty one restores standard error.
void set_sink(Sink sink);

void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { write(Level::error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::info, target, message); }

}  // namespace corvix::log
