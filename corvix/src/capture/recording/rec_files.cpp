#include "capture/recording/rec_files.h"

#include <algorithm>

#include "base/record/codec.h"
#include "core/base.h"
#include "base/unicode_text.h"
#include "platform/files.h"

namespace corvix {

namespace {

namespace fs = std::filesystem;

bool has_cast_extension(const fs::path& path) { return lower_extension(path) == "cast"; }

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// The last line of `text` that a line feed ends and that is not blank; a line
// still being written is left out.
std::string_view last_complete_line(std::string_view text) {
  const std::size_t end = text.rfind('\n');
  if (end == std::string_view::npos) return {};
  text = text.substr(0, end);
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const std::size_t start = text.rfind('\n');
  return start == std::string_view::npos ? text : text.substr(start + 1);
}

constexpr std::string_view kRefused[] = {
    "exe", "dll", "sys", "scr", "bat", "cmd", "com", "pif", "msi", "msp", "mst", "ps1", "psc1", "psd1", "psm1",
    "ps1xml", "vbs", "vbe", "js", "jse", "wsf", "wsh", "wsc", "ws", "hta", "lnk", "url", "website", "appref-ms",
    "gadget", "scf", "inf", "reg", "msc", "cpl", "jar", "iso",
    // Programs and launchers of this platform.
    "desktop", "sh", "py", "jnlp", "appimage"};

}  // namespace

std::optional<fs::path> resolved_path(const fs::path& path) {
  if (!platform::check_path(path)) return std::nullopt;
  std::error_code ec;
  auto out = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

bool is_within_roots(const fs::path& target, const std::vector<fs::path>& roots) {
  for (const auto& root : roots) {
    const auto base = resolved_path(root);
    if (!base || *base == base->root_path()) continue;
    auto t = target.begin();
    auto b = base->begin();
    for (; b != base->end() && t != target.end() && *b == *t; ++b, ++t) {
    }
    if (b == base->end()) return true;
  }
  return false;
}

std::optional<fs::path> admitted_recording(const fs::path& path, const std::vector<fs::path>& roots) {
  const auto target = resolved_path(path);
  if (!target || !has_cast_extension(*target)) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(*target, ec)) || ec) return std::nullopt;
  for (const auto& root : roots) {
    const auto base = resolved_path(root);
    if (!base || !is_within_roots(*target, {*base})) continue;
    const fs::path below = target->lexically_relative(*base);
    if (std::distance(below.begin(), below.end()) <= 2) return target;
  }
  return std::nullopt;
}

std::optional<std::string> lower_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool is_refused_open_extension(std::string_view ext) {
  return std::find(std::begin(kRefused), std::end(kRefused), ext) != std::end(kRefused);
}

Result<std::string> read_recording(const fs::path& resolved) {
  auto read = platform::read_file_capped(resolved, kRecordingReadLimit, platform::Links::refuse);
  if (!read) return read.failure();
  if (read.value().too_large) return Error{"recording is larger than 128 MiB"};
  if (!is_utf8(read.value().bytes)) return Error{"stream did not contain valid UTF-8"};
  return std::move(read.value().bytes);
}

// Title and duration come from the two ends only: the header is the first
// line, and event times only grow, so the last event holds the duration.
std::optional<RecordingEntry> read_recording_entry(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.size() < 5 || name.compare(name.size() - 5, 5, ".cast") != 0) return std::nullopt;
  auto file = platform::ReadableFile::open(path, platform::Links::refuse);
  if (!file) return std::nullopt;
  const platform::ReadableFile& opened = file.value();
  RecordingEntry entry{path.string(), name, opened.size(), 0, {}, 0};
  entry.modified = static_cast<std::uint64_t>(std::max<std::int64_t>(0, opened.modified_seconds()));

  std::string head;
  if (!opened.read_at(0, kRecordingPeek, head)) return entry;
  const auto header = record::Json::parse(first_line(head), nullptr, false);
  if (header.is_object() && header.contains("title") && header["title"].is_string())
    entry.title = header["title"].get<std::string>();

  std::string tail;
  const std::uint64_t from = opened.size() > kRecordingPeek ? opened.size() - kRecordingPeek : 0;
  if (!opened.read_at(from, kRecordingPeek, tail)) return entry;
  const auto last = record::Json::parse(last_complete_line(tail), nullptr, false);
  if (last.is_array() && !last.empty() && last[0].is_number()) entry.duration = last[0].get<double>();
  return entry;
}

std::vector<RecordingEntry> list_recordings(const fs::path& folder, std::optional<std::uint64_t> limit) {
  const std::uint64_t count = std::clamp<std::uint64_t>(limit.value_or(50), 1, 500);
  std::vector<RecordingEntry> entries;
  auto offer = [&entries](const fs::path& path) {
    std::error_code link_ec;
    if (fs::is_symlink(path, link_ec)) return;
    if (auto entry = read_recording_entry(path)) entries.push_back(std::move(*entry));
  };
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // Links are left out: they may lead out of the folder, where reading is refused.
    if (it->is_symlink(type_ec)) continue;
    if (it->is_directory(type_ec)) {
      std::error_code sub_ec;
      for (fs::directory_iterator sub(it->path(), sub_ec), sub_end; !sub_ec && sub != sub_end; sub.increment(sub_ec))
        offer(sub->path());
    } else {
      offer(it->path());
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.modified > b.modified; });
  if (entries.size() > count) entries.resize(count);
  return entries;
}

std::string file_uri(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : path.string()) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~/").find(ch) != std::string_view::npos;
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::vector<std::string> open_command(const fs::path& resolved_path) { return {"xdg-open", file_uri(resolved_path)}; }

std::vector<std::string> reveal_command(const fs::path& resolved_path) {
  return {"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
          "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
          "['" + file_uri(resolved_path) + "']", ""};
}

}  // namespace corvix
