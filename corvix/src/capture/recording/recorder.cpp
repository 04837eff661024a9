#include "capture/recording/recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/log.h"
#include "core/base.h"
#include "platform/files.h"
#include "capture/recording/asciicast.h"
#include "core/data_dir.h"
#include "base/unicode_text.h"

namespace corvix {

namespace {

constexpr std::string_view kRecorderTarget = "corvix_lib::session_rec";
constexpr std::uint64_t kMiB = 1'048'576;
constexpr int kNameAttempts = 100;

double wall_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count();
}

double to_microseconds(double seconds) {
  if (seconds < 0) seconds = 0;
  return std::round(seconds * 1'000'000.0) / 1'000'000.0;
}

std::string size_text(std::uint16_t cols, std::uint16_t rows) { return std::to_string(cols) + "x" + std::to_string(rows); }

}  // namespace

std::filesystem::path resolve_rec_dir(const SessionRecSettings& settings, std::string_view log_dir) {
  if (const auto dir = trim_white_space(settings.dir); !dir.empty()) return std::string(dir);
  if (const auto dir = trim_white_space(log_dir); !dir.empty()) return std::filesystem::path(std::string(dir)) / "records";
  return store::data_dir() / "records";
}

void SessionRecManager::apply_settings(const SessionRecSettings& settings) {
  std::vector<Stopped> stopped;
  {
    std::lock_guard lock(mutex_);
    if (!settings.enabled) {
      while (!active_.empty()) stopped.push_back(take_locked(active_.begin()->first));
    }
    settings_ = settings;
  }
  for (auto& rec : stopped) finish(std::move(rec));
}

SessionRecSettings SessionRecManager::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void SessionRecManager::on_open(const SessionMeta& meta, std::uint16_t cols, std::uint16_t rows, std::string_view log_dir) {
  std::lock_guard lock(mutex_);
  const KnownTab tab{meta.name, meta.kind, meta.target, cols, rows};
  known_[meta.key] = tab;
  if (!settings_.enabled || !settings_.autoStart) return;
  start_locked(meta.key, resolve_rec_dir(settings_, log_dir), tab);
}

bool SessionRecManager::start_locked(const std::string& key, const std::filesystem::path& folder, const KnownTab& tab) {
  const std::time_t now = std::time(nullptr);
  const LocalStamp local = local_stamp(now);
  const auto day = folder / local.date;
  if (const auto made = platform::make_private_dir(day); !made) {
    log::warn(kRecorderTarget, "[session_rec] create dir failed: " + made.error());
    return false;
  }
  // A file of the same name is never overwritten: the next free suffix is taken.
  const std::string stem = local.time + "-" + sanitize_log_name(tab.name) + "-" + std::string(first_characters(key, 8));
  std::unique_ptr<BufferedFile> file;
  std::filesystem::path path;
  for (int attempt = 0; attempt < kNameAttempts && !file; ++attempt) {
    path = day / (stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".cast");
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) continue;
    auto opened = BufferedFile::open(path, BufferedFile::Open::create_new);
    if (!opened) break;
    file = std::move(opened).value();
  }
  if (!file) {
    log::warn(kRecorderTarget, "[session_rec] open file failed: " + path.string());
    return false;
  }
  const double wall = wall_now();
  const std::string header =
      cast_header_line({tab.kind, tab.name, tab.target, key, tab.cols, tab.rows, static_cast<std::int64_t>(std::max(0.0, wall))}) +
      "\n";
  if (const auto written = file->write(header); !written) {
    log::warn(kRecorderTarget, "[session_rec] write header failed: " + written.error());
    return false;
  }
  Active rec;
  rec.file = std::move(file);
  rec.path = path;
  rec.started = wall_now();
  rec.bytes = header.size();
  rec.limit = std::uint64_t{std::max<std::uint32_t>(1, settings_.maxFileMb)} * kMiB;
  rec.cols = tab.cols;
  rec.rows = tab.rows;
  active_.insert_or_assign(key, std::move(rec));
  log::info(kRecorderTarget, "[session_rec] started: " + path.string());
  return true;
}

RecStartResult SessionRecManager::start(const std::string& key, std::string_view log_dir) {
  std::lock_guard lock(mutex_);
  if (!settings_.enabled) return {false, "disabled"};
  if (active_.contains(key)) return {false, "already"};
  const auto tab = known_.find(key);
  if (tab == known_.end()) return {false, "no-session"};
  if (!start_locked(key, resolve_rec_dir(settings_, log_dir), tab->second)) return {false, "io"};
  return {true, ""};
}

void SessionRecManager::write_event(Active& rec, std::string_view code, std::string_view data) {
  if (rec.paused || rec.stopped) return;
  const double time = to_microseconds(wall_now() - rec.started - rec.paused_total);
  if (rec.bytes >= rec.limit) {
    static_cast<void>(rec.file->write(cast_event_line(time, "o", kLimitNotice) + "\n"));
    rec.stopped = true;
    log::warn(kRecorderTarget, "[session_rec] size limit reached, recording stopped");
    return;
  }
  std::string line = cast_event_line(time, code, data) + "\n";
  const std::size_t size = line.size();
  if (const auto written = rec.file->write_taking(std::move(line)); !written) {
    rec.stopped = true;
    log::warn(kRecorderTarget, "[session_rec] write failed, stopping recording: " + written.error());
    return;
  }
  rec.bytes += size;
}

void SessionRecManager::on_output(const std::string& key, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (const auto found = active_.find(key); found != active_.end()) write_event(found->second, "o", text);
}

void SessionRecManager::on_input(const std::string& key, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (const auto found = active_.find(key); found != active_.end()) write_event(found->second, "i", text);
}

void SessionRecManager::on_resize(const std::string& key, std::uint16_t cols, std::uint16_t rows) {
  std::lock_guard lock(mutex_);
  if (const auto tab = known_.find(key); tab != known_.end()) {
    tab->second.cols = cols;
    tab->second.rows = rows;
  }
  const auto found = active_.find(key);
  if (found == active_.end()) return;
  Active& rec = found->second;
  if (cols == rec.cols && rows == rec.rows) return;
  if (rec.paused) {
    rec.pending_resize = std::pair{cols, rows};
    return;
  }
  write_event(rec, "r", size_text(cols, rows));
  rec.cols = cols;
  rec.rows = rows;
}

SessionRecManager::Stopped SessionRecManager::take_locked(const std::string& key) {
  const auto found = active_.find(key);
  if (found == active_.end()) return {};
  Stopped stopped{key, found->second.path, std::move(found->second.file)};
  active_.erase(found);
  return stopped;
}

std::optional<std::filesystem::path> SessionRecManager::finish(Stopped stopped) {
  if (!stopped.file) return std::nullopt;
  stopped.file.reset();  // waits for its writer
  log::info(kRecorderTarget, "[session_rec] stopped: " + stopped.key + " (" + stopped.path.string() + ")");
  return stopped.path;
}

void SessionRecManager::on_close(const std::string& key) {
  Stopped stopped;
  {
    std::lock_guard lock(mutex_);
    stopped = take_locked(key);
    known_.erase(key);
  }
  finish(std::move(stopped));
}

void SessionRecManager::stop_all() {
  std::vector<Stopped> stopped;
  {
    std::lock_guard lock(mutex_);
    while (!active_.empty()) stopped.push_back(take_locked(active_.begin()->first));
  }
  for (auto& rec : stopped) finish(std::move(rec));
}

std::optional<std::filesystem::path> SessionRecManager::stop(const std::string& key) {
  Stopped stopped;
  {
    std::lock_guard lock(mutex_);
    stopped = take_locked(key);
  }
  return finish(std::move(stopped));
}

std::string SessionRecManager::status(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = active_.find(key);
  if (found == active_.end()) return "off";
  return found->second.paused ? "paused" : "recording";
}

double SessionRecManager::elapsed(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = active_.find(key);
  if (found == active_.end()) return 0;
  const Active& rec = found->second;
  return to_microseconds((rec.paused ? rec.pause_started : wall_now()) - rec.started - rec.paused_total);
}

bool SessionRecManager::set_paused(const std::string& key, bool paused) {
  std::lock_guard lock(mutex_);
  const auto found = active_.find(key);
  if (found == active_.end()) return false;
  Active& rec = found->second;
  if (paused == rec.paused) return true;
  if (paused) {
    rec.paused = true;
    rec.pause_started = wall_now();
    return true;
  }
  rec.paused_total += wall_now() - rec.pause_started;
  rec.paused = false;
  rec.pause_started = 0;
  if (const auto pending = std::exchange(rec.pending_resize, std::nullopt)) {
    write_event(rec, "r", size_text(pending->first, pending->second));
    rec.cols = pending->first;
    rec.rows = pending->second;
  }
  return true;
}

std::optional<std::filesystem::path> SessionRecManager::path(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = active_.find(key);
  if (found == active_.end()) return std::nullopt;
  return found->second.path;
}

}  // namespace corvix
