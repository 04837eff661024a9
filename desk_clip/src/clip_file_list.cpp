#include "desk_clip/clip_file_list.h"

#include <charconv>
#include <limits>

#include "base/unicode_text.h"

namespace desk_clip {

namespace {

// Room reserved up front; a longer list still reads every counted line.
constexpr std::size_t kReservedEntries = 4096;

std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::string file_list_text(const std::vector<ClipFileEntry>& entries) {
  std::string text = std::to_string(entries.size()) + "\n";
  for (const ClipFileEntry& entry : entries)
    text += entry.source_path + '\t' + entry.rel_name + '\t' + std::to_string(entry.size) + '\t' +
            (entry.is_dir ? "D" : "F") + '\n';
  return text;
}

std::optional<std::vector<ClipFileEntry>> parse_file_list(std::string_view text) {
  if (!zembrik::is_utf8(text)) return std::nullopt;
  const auto lines = split(text, '\n');
  const auto count = unsigned_decimal(zembrik::trim_white_space(lines.front()));
  if (!count || *count > lines.size() - 1) return std::nullopt;
  std::vector<ClipFileEntry> entries;
  entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, kReservedEntries)));
  for (std::size_t i = 1; i <= *count; ++i) {
    const auto fields = split(lines[i], '\t');
    if (fields.size() < 4) return std::nullopt;
    const auto size = unsigned_decimal(fields[2]);
    if (!size) return std::nullopt;
    entries.push_back({std::string(fields[0]), std::string(fields[1]), *size, fields[3] == "D"});
  }
  return entries;
}

}  // namespace desk_clip
