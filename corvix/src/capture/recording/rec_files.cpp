#include "capture/recording/rec_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/record/codec.h"
#include "core/base.h"
#include "capture/session_log/session_meta.h"
#include "base/unicode_text.h"

namespace corvix {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> resolved(const fs::path& path) {
  std::error_code ec;
  auto out = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}


constexpr std::string_view kRefused[] = {
    "exe", "dll", "sys", "scr", "bat", "cmd", "com", "pif", "msi", "msp", "mst", "ps1", "psc1", "psd1", "psm1",
    "ps1xml", "vbs", "vbe", "js", "jse", "wsf", "wsh", "wsc", "ws", "hta", "lnk", "url", "website", "appref-ms",
    "gadget", "scf", "inf", "reg", "msc", "cpl", "jar", "iso",
    // Programs and launchers of this platform.
    "desktop", "sh", "py", "jnlp", "appimage"};

}  // namespace

bool is_path_within_roots(const fs::path& path, const std::vector<fs::path>& roots) {
  const auto target = resolved(path);
  if (!target) return false;
  for (const auto& root : roots) {
    const auto base = resolved(root);
    if (!base) continue;
    auto t = target->begin();
    auto b = base->begin();
    for (; b != base->end() && t != target->end() && *b == *t; ++b, ++t) {
    }
    if (b == base->end()) return true;
  }
  return false;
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

Result<std::string> read_utf8_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{std::strerror(errno)};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Error{"read failed"};
  std::string out = std::move(text).str();
  if (!is_utf8(out)) return Error{"stream did not contain valid UTF-8"};
  return out;
}

std::optional<RecordingEntry> read_recording_entry(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(path, ec)) || ec) return std::nullopt;
  const std::string name = path.filename().string();
  if (name.size() < 5 || name.compare(name.size() - 5, 5, ".cast") != 0) return std::nullopt;
  RecordingEntry entry{path.string(), name, 0, 0, {}, 0};
  entry.size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto modified = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  entry.modified = unix_seconds(modified);
  const auto text = read_utf8_file(path);
  if (!text) return entry;
  std::istringstream lines(text.value());
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    const auto value = record::Json::parse(line, nullptr, false);
    if (first && value.is_object() && value.contains("title") && value["title"].is_string())
      entry.title = value["title"].get<std::string>();
    first = false;
    if (value.is_array() && !value.empty() && value[0].is_number()) entry.duration = std::max(entry.duration, value[0].get<double>());
  }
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
