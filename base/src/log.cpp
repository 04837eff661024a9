#include "base/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace zembrik::log {

namespace {

constexpr const char* kFilterVariable = "ZEMBRIK_LOG";

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

Sink& current_sink() {
  static Sink sink;
  return sink;
}

Filter& current_filter() {
  static Filter filter{Level::trace, {}};
  return filter;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::optional<Level> parse_level(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "error") return Level::error;
  if (lower == "warn") return Level::warn;
  if (lower == "info") return Level::info;
  if (lower == "debug") return Level::debug;
  if (lower == "trace") return Level::trace;
  return std::nullopt;
}

// Module paths: ASCII identifiers joined by "::" ("-" allowed for crate-style names).
bool valid_target(std::string_view target) {
  if (target.empty() || target.front() == ':' || target.back() == ':') return false;
  for (std::size_t i = 0; i < target.size(); ++i) {
    const char c = target[i];
    if (c == ':') {
      if (i + 1 >= target.size() || target[i + 1] != ':') return false;
      ++i;
      if (i + 1 < target.size() && target[i + 1] == ':') return false;
      continue;
    }
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!word) return false;
  }
  return true;
}

bool covers(std::string_view rule, std::string_view target) {
  if (target.substr(0, rule.size()) != rule) return false;
  return target.size() == rule.size() || target.substr(rule.size(), 2) == "::";
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
  }
  return "INFO";
}

bool Filter::allows(Level line, std::string_view target) const {
  Level limit = level;
  std::size_t best = 0;
  bool matched = false;
  for (const auto& [rule, rule_level] : rules) {
    if (covers(rule, target) && (!matched || rule.size() >= best)) {
      limit = rule_level;
      best = rule.size();
      matched = true;
    }
  }
  return line <= limit;
}

std::optional<Filter> parse_filter(std::string_view text) {
  Filter filter;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = trim(text.substr(0, comma));
    if (!item.empty()) {
      const auto equals = item.find('=');
      if (equals == std::string_view::npos) {
        const auto level = parse_level(item);
        if (!level) return std::nullopt;
        filter.level = *level;
      } else {
        const std::string_view target = trim(item.substr(0, equals));
        const auto level = parse_level(trim(item.substr(equals + 1)));
        if (!valid_target(target) || !level) return std::nullopt;
        filter.rules.emplace_back(std::string(target), *level);
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return filter;
}

Filter filter_from_env() {
  const char* value = std::getenv(kFilterVariable);
  if (!value) return Filter{};
  return parse_filter(value).value_or(Filter{});
}

void set_filter(Filter filter) {
  std::lock_guard lock(sink_mutex());
  current_filter() = std::move(filter);
}

bool enabled(Level level, std::string_view target) {
  std::lock_guard lock(sink_mutex());
  return current_filter().allows(level, target);
}

void set_sink(Sink sink) {
  std::lock_guard lock(sink_mutex());
  current_sink() = std::move(sink);
}

void write(Level level, std::string_view target, std::string_view message) {
  std::lock_guard lock(sink_mutex());
  if (!current_filter().allows(level, target)) return;
  if (current_sink()) return current_sink()(level, target, message);
  const std::string_view name = level_name(level);
  std::fprintf(stderr, "%.*s %.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(target.size()), target.data(), static_cast<int>(message.size()), message.data());
}

}  // namespace zembrik::log
