#include "capture/session_log/session_log.h"

#include <algorithm>
#include <array>
#include <ctime>

#include "base/log.h"
#include "capture/log_target.h"
#include "core/base.h"
#include "platform/files.h"
#include "core/data_dir.h"
#include "base/unicode_text.h"

namespace corvix {

namespace {

constexpr std::uint64_t kMiB = 1'048'576;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string one_line(std::string value) {
  std::replace(value.begin(), value.end(), '\n', ' ');
  return value;
}


void collect_log_entry(const std::filesystem::directory_entry& entry, std::vector<SessionLogEntry>& out) {
  std::error_code ec;
  const auto status = entry.symlink_status(ec);
  if (ec || !std::filesystem::is_regular_file(status)) return;
  const std::string name = entry.path().filename().string();
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0) return;
  const auto size = entry.file_size(ec);
  if (ec) return;
  const auto modified = entry.last_write_time(ec);
  if (ec) return;
  out.push_back({entry.path().string(), name, size, unix_seconds(modified)});
}

}  // namespace

std::string normalize_log_mode(std::string_view mode) {
  const std::string text = ascii_lower(trim_white_space(mode));
  for (const char* known : {"all", "errors", "commands", "off"})
    if (text == known) return text;
  return "all";
}

std::optional<std::string> effective_log_mode(const SessionLogSettings& settings, const std::optional<std::string>& override_mode) {
  if (!settings.enabled) return std::nullopt;
  const bool counts = override_mode && !trim_white_space(*override_mode).empty() && *override_mode != "inherit";
  std::string mode = normalize_log_mode(counts ? *override_mode : settings.mode);
  if (mode == "off") return std::nullopt;
  return mode;
}

bool is_error_line(std::string_view line) {
  const std::string lower = ascii_lower(line);
  for (const char* word : {"error", "failed", "failure", "fatal", "panic", "denied", "refused", "traceback", "exception", "critical"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::string redact_input_line(std::string line) {
  const std::string lower = ascii_lower(line);
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  for (const char* keyword : {"password", "passwd", "pwd", "secret", "token", "api_key", "apikey"}) {
    for (const char separator : {'=', ':', ' '}) {
      const std::string needle = std::string(keyword) + separator;
      const std::size_t at = lower.find(needle);
      if (at == std::string::npos) continue;
      std::size_t start = at + needle.size();
      while (start < line.size() && is_space(line[start])) ++start;
      std::size_t end = start;
      while (end < line.size() && !is_space(line[end])) ++end;
      if (end > start) return line.replace(start, end - start, "***");
    }
  }
  return line;
}

std::filesystem::path session_log_root(const SessionLogSettings& settings) {
  const std::string_view dir = trim_white_space(settings.dir);
  return (dir.empty() ? store::data_dir() : std::filesystem::path(std::string(dir))) / "logs";
}

void SessionLogManager::apply_settings(const SessionLogSettings& settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
  settings_.mode = normalize_log_mode(settings.mode);
  settings_.maxFileMb = std::max<std::uint32_t>(1, settings.maxFileMb);
}

SessionLogSettings SessionLogManager::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void SessionLogManager::open_tab(const SessionMeta& meta, const std::optional<std::string>& override_mode) {
  std::lock_guard lock(mutex_);
  const auto mode = effective_log_mode(settings_, override_mode);
  if (!mode || logs_.contains(meta.key)) return;
  const std::time_t now = std::time(nullptr);
  const std::string utc = utc_civil(now);
  const LocalStamp local = local_stamp(now);
  const auto folder = session_log_root(settings_) / local.date;
  if (const auto made = platform::make_private_dir(folder); !made) {
    log::warn(kTarget, "[session_log] cannot create log dir " + folder.string() + ": " + made.error());
    return;
  }
  const auto path = folder / (local.time + "-" + sanitize_log_name(meta.name) + "-" + std::string(first_characters(meta.key, 8)) + ".log");
  auto file = BufferedFile::open(path, BufferedFile::Open::append);
  if (!file) {
    log::warn(kTarget, "[session_log] cannot open " + path.string() + ": " + file.error());
    return;
  }
  const std::string header = "# ZembrikShell session log\n# started_utc: " + utc + "\n# started_local: " + local.iso +
                             "\n# tab: " + one_line(meta.name) + "\n# kind: " + meta.kind + "\n# target: " +
                             one_line(meta.target) + "\n# cwd: " + one_line(meta.cwd) + "\n# mode: " + *mode + "\n# " +
                             std::string(47, '-') + "\n";
  if (auto written = file.value()->write(header); !written) {
    log::warn(kTarget, "[session_log] header write failed: " + written.error());
    return;
  }
  overrides_[meta.key] = override_mode.value_or("");
  logs_[meta.key] = Log{std::move(file).value(), path, header.size(), std::uint64_t{settings_.maxFileMb} * kMiB, 0, false};
}

namespace {

// How many of `bytes` fit into `room`, cut as `cut` allows: all when they
// fit; else up to the last UTF-8 character boundary within it (anywhere, for
// bytes that are no UTF-8), after the last line feed within it for lines, and
// none for what stays whole.
std::size_t fitting(std::string_view bytes, std::uint64_t room, SessionLogManager::Cut cut) {
  using Cut = SessionLogManager::Cut;
  if (bytes.size() <= room) return bytes.size();
  if (cut == Cut::whole) return 0;
  const auto end = static_cast<std::size_t>(room);
  if (cut == Cut::lines) {
    if (const std::size_t feed = bytes.substr(0, end).rfind('\n'); feed != std::string_view::npos) return feed + 1;
  }
  const auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80; };
  std::size_t at = end;
  for (std::size_t back = 0; back < 3 && at > 0 && continuation(at); ++back) --at;
  return continuation(at) ? end : at;
}

}  // namespace

void SessionLogManager::write(Log& log, std::string_view bytes, Cut cut) {
  // What would pass the limit ends the file there and goes on in the next part.
  bool fresh = false;  // the current file was just begun
  while (!log.disabled) {
    if (log.written >= log.limit) {
      if (!rotate(log)) return;
      fresh = true;
    }
    std::size_t piece = fitting(bytes, log.limit - log.written, cut);
    if (piece == 0 && fresh) piece = fitting(bytes, log.limit - log.written, Cut::characters);
    if (auto written = log.file->write(bytes.substr(0, piece)); !written) {
      log.disabled = true;
      log::warn(kTarget, "[session_log] write failed, disabling this session: " + written.error());
      return;
    }
    log.written += piece;
    bytes.remove_prefix(piece);
    if (bytes.empty()) return;
    log.written = std::max(log.written, log.limit);  // the rest begins the next part
    fresh = false;
  }
}

bool SessionLogManager::rotate(Log& log) {
  const std::uint32_t n = ++log.rotations;
  std::filesystem::path next = log.path;
  if (n != 0) {
    std::string name = log.path.filename().string();
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".log") == 0) {
      name = name.substr(0, name.size() - 4) + ".part" + std::to_string(n) + ".log";
    } else {
      name += ".part" + std::to_string(n);
    }
    next = log.path.parent_path() / name;
  }
  auto file = BufferedFile::open(next, BufferedFile::Open::append);
  if (!file) {
    log.disabled = true;
    log::warn(kTarget, "[session_log] rotate failed: " + file.error());
    return false;
  }
  log.file = std::move(file).value();
  const std::string note = "# rotated to " + next.string() + "\n";
  static_cast<void>(log.file->write(note));
  log.written = note.size();
  return true;
}

std::optional<std::string> SessionLogManager::mode_for(const std::string& key) const {
  const auto found = overrides_.find(key);
  return effective_log_mode(settings_, found == overrides_.end() ? std::nullopt : std::optional(found->second));
}

void SessionLogManager::append_output(const std::string& key, std::string_view text) {
  std::lock_guard lock(mutex_);
  const auto found = logs_.find(key);
  if (found == logs_.end()) return;
  const auto mode = mode_for(key);
  if (!mode || *mode == "commands") return;
  if (*mode == "all") return write(found->second, text, Cut::characters);
  std::string kept;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool complete = end != std::string_view::npos;
    if (!complete) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (complete && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_error_line(line)) {
      kept += line;
      kept += '\n';
    }
    start = end + 1;
  }
  if (!kept.empty()) write(found->second, kept, Cut::lines);
}

void SessionLogManager::record_input(const std::string& key, std::string_view text) {
  std::lock_guard lock(mutex_);
  const auto found = logs_.find(key);
  if (found == logs_.end()) return;
  const auto mode = mode_for(key);
  if (!mode || *mode == "errors") return;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  if (text.empty()) return;
  std::string line(text);
  if (settings_.redact) line = redact_input_line(std::move(line));
  write(found->second, "\n$ " + line + "\n", Cut::characters);
}

std::unique_ptr<BufferedFile> SessionLogManager::close_locked(const std::string& key) {
  overrides_.erase(key);
  const auto found = logs_.find(key);
  if (found == logs_.end()) return nullptr;
  write(found->second, "# ended_utc: " + utc_civil_now() + "\n", Cut::whole);
  auto file = std::move(found->second.file);
  logs_.erase(found);
  return file;
}

// The files are closed (their writers waited for) outside the lock: other
// tabs' output goes on meanwhile.
void SessionLogManager::close_tab(const std::string& key) {
  std::unique_ptr<BufferedFile> closing;
  std::lock_guard lock(mutex_);
  closing = close_locked(key);
}

void SessionLogManager::close_all() {
  std::vector<std::unique_ptr<BufferedFile>> closing;
  std::lock_guard lock(mutex_);
  while (!logs_.empty()) closing.push_back(close_locked(logs_.begin()->first));
}

std::vector<SessionLogEntry> SessionLogManager::list(std::optional<std::uint64_t> limit) const {
  const std::uint64_t count = std::clamp<std::uint64_t>(limit.value_or(50), 1, 500);
  const auto root = session_log_root(settings());
  std::vector<SessionLogEntry> entries;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
      std::error_code sub_ec;
      for (std::filesystem::directory_iterator sub(it->path(), sub_ec), sub_end; !sub_ec && sub != sub_end;
           sub.increment(sub_ec))
        collect_log_entry(*sub, entries);
    } else {
      collect_log_entry(*it, entries);
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.modified > b.modified; });
  if (entries.size() > count) entries.resize(count);
  return entries;
}

}  // namespace corvix
