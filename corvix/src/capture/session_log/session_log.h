// Plain-text session logs of terminal tabs: one file per session in a folder
// per day under "logs", with a header, the output and typed lines as the log
// mode allows, numbered part files past the size limit and a footer at close.
// Each file has its own writer (BufferedFile): what is written reaches the
// file within kFlushInterval, so a crash loses at most that much.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.h"
#include "capture/records.h"
#include "capture/session_log/buffered_file.h"
#include "capture/session_log/session_meta.h"

namespace corvix {

// "all", "commands", "errors" or "off"; anything else is "all".
std::string normalize_log_mode(std::string_view mode);
// None when logging is off for this override.
std::optional<std::string> effective_log_mode(const SessionLogSettings& settings, const std::optional<std::string>& override_mode);
bool is_error_line(std::string_view line);
// The value after the first password- or token-like keyword, as "***".
std::string redact_input_line(std::string line);

// The folder of the log files: `dir` trimmed, or the data directory, then "logs".
std::filesystem::path session_log_root(const SessionLogSettings& settings);

class SessionLogManager {
 public:
  static constexpr std::chrono::milliseconds kFlushInterval{1000};

  // Where a write that would pass a file's size limit may be cut: between
  // characters, after a line feed, or not at all (it begins the next part).
  enum class Cut : std::uint8_t { characters, lines, whole };

  SessionLogManager() = default;
  SessionLogManager(const SessionLogManager&) = delete;
  SessionLogManager& operator=(const SessionLogManager&) = delete;

  void apply_settings(const SessionLogSettings& settings);
  SessionLogSettings settings() const;

  void open_tab(const SessionMeta& meta, const std::optional<std::string>& override_mode);
  void append_output(const std::string& key, std::string_view text);
  void record_input(const std::string& key, std::string_view text);
  void close_tab(const std::string& key);
  void close_all();

  // The .log files of the folder and its day folders, newest first.
  std::vector<SessionLogEntry> list(std::optional<std::uint64_t> limit) const;

 private:
  struct Log {
    std::unique_ptr<BufferedFile> file;
    std::filesystem::path path;  // of the first file
    std::uint64_t written = 0;
    std::uint64_t limit = 0;
    std::uint32_t rotations = 0;
    bool disabled = false;
  };
  void write(Log& log, std::string_view bytes, Cut cut);
  // The next part file in place of the current one; false (the log disabled) when it cannot be opened.
  bool rotate(Log& log);
  // The closed log's file, still to be destroyed.
  std::unique_ptr<BufferedFile> close_locked(const std::string& key);
  std::optional<std::string> mode_for(const std::string& key) const;

  mutable std::mutex mutex_;
  SessionLogSettings settings_;
  std::map<std::string, Log> logs_;
  std::map<std::string, std::string> overrides_;
};

}  // namespace corvix
