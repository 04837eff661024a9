// Terminal recordings in asciicast v2: the tabs with an open session, at most
// one recording per tab, and the events written into it.
#pragma once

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
#include "capture/session_log/buffered_file.h"
#include "capture/session_log/session_meta.h"

namespace corvix {

// session_rec_start's answer.
struct RecStartResult {
  bool started = false;
  std::string reason;
};

// The recordings folder: `dir` trimmed, else the session-log `dir` trimmed
// with "records", else the data directory with "records".
std::filesystem::path resolve_rec_dir(const SessionRecSettings& settings, std::string_view log_dir);

class SessionRecManager {
 public:
  static constexpr std::string_view kLimitNotice = "\r\n[recording stopped: size limit reached]\r\n";

  void apply_settings(const SessionRecSettings& settings);
  SessionRecSettings settings() const;

  // Hooks of the terminal code.
  void on_open(const SessionMeta& meta, std::uint16_t cols, std::uint16_t rows, std::string_view log_dir);
  void on_output(const std::string& key, std::string_view text);
  void on_input(const std::string& key, std::string_view text);
  void on_resize(const std::string& key, std::uint16_t cols, std::uint16_t rows);
  void on_close(const std::string& key);
  void stop_all();

  RecStartResult start(const std::string& key, std::string_view log_dir);
  // The path of the recording that was closed.
  std::optional<std::filesystem::path> stop(const std::string& key);
  std::string status(const std::string& key) const;  // "recording", "paused" or "off"
  double elapsed(const std::string& key) const;
  bool set_paused(const std::string& key, bool paused);
  std::optional<std::filesystem::path> path(const std::string& key) const;

 private:
  struct KnownTab {
    std::string name;
    std::string kind;
    std::string target;
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
  };
  struct Active {
    std::unique_ptr<BufferedFile> file;
    std::filesystem::path path;
    double started = 0;
    std::uint64_t bytes = 0;
    std::uint64_t limit = 0;
    double pause_started = 0;
    double paused_total = 0;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> pending_resize;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    bool stopped = false;
    bool paused = false;
  };
  // A recording taken off the table; its file is closed (its writer waited
  // for) outside the lock, so other tabs' output goes on meanwhile.
  struct Stopped {
    std::string key;
    std::filesystem::path path;
    std::unique_ptr<BufferedFile> file;  // null when nothing was recording
  };
  bool start_locked(const std::string& key, const std::filesystem::path& folder, const KnownTab& tab);
  void write_event(Active& rec, std::string_view code, std::string_view data);
  Stopped take_locked(const std::string& key);
  // Closes the file, then logs the stop: the path of the recording, if any.
  static std::optional<std::filesystem::path> finish(Stopped stopped);

  mutable std::mutex mutex_;
  SessionRecSettings settings_;
  std::map<std::string, KnownTab> known_;
  std::map<std::string, Active> active_;
};

}  // namespace corvix
