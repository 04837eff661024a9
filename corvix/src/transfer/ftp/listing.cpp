#include "transfer/ftp/listing.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>

#include "base/unicode_text.h"
#include "transfer/common/unix_mode.h"
#include "transfer/ftp/data.h"
#include "transfer/ftp/encoding.h"

namespace corvix::transfer::ftp {

namespace {

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int> parse_digits(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Days from 1970-01-01 to the date, proleptic Gregorian.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct Facts {
  std::string name;
  bool is_dir = false;
  std::optional<std::uint64_t> size;
  std::optional<std::string> modified;
  std::optional<std::string> unix_mode;
};

// "fact=value;fact=value; name"; none when the facts do not read.
std::optional<Facts> parse_facts(std::string_view line) {
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  Facts facts;
  facts.name = std::string(line.substr(blank + 1));
  std::string_view rest = line.substr(0, blank);
  while (!rest.empty()) {
    const auto semicolon = rest.find(';');
    const std::string_view piece = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    if (piece.empty()) continue;
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string key = ascii_lower(piece.substr(0, equals));
    const std::string_view value = piece.substr(equals + 1);
    if (key == "modify") {
      facts.modified = ftp_parse_timestamp(value);
    } else if (key == "type") {
      facts.is_dir = value == "dir" || value == "cdir" || value == "pdir";
    } else if (key == "size") {
      facts.size = parse_u64(value);
    } else if (key == "unix.mode" && !facts.unix_mode) {
      facts.unix_mode = std::string(value);
    }
  }
  return facts;
}

std::optional<std::string> mode_text(std::string_view value, bool is_dir) {
  const auto first = value.find_first_not_of('0');
  if (first == std::string_view::npos) return std::nullopt;
  value.remove_prefix(first);
  std::uint32_t mode = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), mode, 8);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  std::string text = format_unix_mode(mode);
  if (is_dir) text[0] = 'd';
  return text;
}

// Splits at runs of Unicode white space.
std::vector<std::string_view> tokens_of(std::string_view line) {
  std::vector<std::string_view> tokens;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
  const auto length = static_cast<std::int32_t>(line.size());
  std::int32_t i = 0;
  std::int32_t start = -1;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    const bool blank = c >= 0 && u_isUWhiteSpace(c);
    if (blank && start >= 0) {
      tokens.push_back(line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      start = -1;
    } else if (!blank && start < 0) {
      start = at;
    }
  }
  if (start >= 0) tokens.push_back(line.substr(static_cast<std::size_t>(start)));
  return tokens;
}

bool is_decimal_integer(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == '+') ++i;
  if (i < text.size() && text[i] == '-') ++i;
  if (i == text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Runs one listing command to its end: the bytes, bounded.
Result<std::string> fetch(FtpSession& session, const std::string& line, std::string_view read_failure) {
  auto data = ftp_open_data(session, line);
  if (!data) return data.failure();
  std::string bytes;
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    const auto read = data.value().read_some(chunk.data(), chunk.size());
    if (!read) return Error{std::string(read_failure) + read.error()};
    if (read.value() == 0) break;
    if (bytes.size() + read.value() > kMaxListingBytes) return Error{std::string(read_failure) + "the listing is too large"};
    bytes.append(chunk.data(), read.value());
  }
  { FtpStream closed = std::move(data.value()); }
  const auto reply = session.read_reply();
  if (!reply) return reply.failure();
  if (!code_in(reply.value(), 200, 299)) return Error{"FTP transfer failed: " + reply.value().text};
  return bytes;
}

std::string with_path(std::string_view verb, std::string_view path) {
  if (zembrik::trim_white_space(path).empty()) return std::string(verb);
  return std::string(verb) + " " + std::string(path);
}

std::optional<std::string> last_word(std::string_view text) {
  const auto end = text.find_last_not_of(' ');
  if (end == std::string_view::npos) return std::nullopt;
  const auto begin = text.find_last_of(' ', end);
  return std::string(text.substr(begin == std::string_view::npos ? 0 : begin + 1, end - (begin == std::string_view::npos ? 0 : begin + 1) + 1));
}

}  // namespace

std::optional<std::string> ftp_parse_timestamp(std::string_view text) {
  if (text.size() < 14) return std::nullopt;
  const auto year = parse_digits(text.substr(0, 4));
  const auto month = parse_digits(text.substr(4, 2));
  const auto day = parse_digits(text.substr(6, 2));
  const auto hour = parse_digits(text.substr(8, 2));
  const auto minute = parse_digits(text.substr(10, 2));
  const auto second = parse_digits(text.substr(12, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  const std::int64_t days = days_from_civil(*year, static_cast<unsigned>(*month), 1) + (*day - 1);
  return std::to_string(days * 86400 + *hour * 3600 + *minute * 60 + *second);
}

std::optional<RemoteEntry> parse_mlsd_line(std::string_view line) {
  auto facts = parse_facts(line);
  if (!facts) return std::nullopt;
  const std::string_view name = zembrik::trim_white_space(facts->name);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  RemoteEntry entry;
  entry.name = std::string(name);
  entry.is_dir = facts->is_dir;
  entry.size = facts->size.value_or(0);
  entry.modified = facts->modified;
  if (facts->unix_mode) entry.permissions = mode_text(*facts->unix_mode, entry.is_dir);
  return entry;
}

std::optional<LsLine> read_ls_line(std::string_view line) {
  const auto tokens = tokens_of(line);
  if (tokens.size() < 7 || tokens[0] == "total") return std::nullopt;
  const char type = tokens[0][0];
  if (type != '-' && type != 'd' && type != 'l') return std::nullopt;
  LsLine read;
  RemoteEntry& entry = read.entry;
  std::size_t name_start = 0;
  if (is_decimal_integer(tokens[5])) {
    entry.modified = std::string(tokens[5]);
    name_start = 6;
  } else if (tokens.size() >= 9) {
    name_start = 8;
  } else {
    return std::nullopt;
  }
  read.name_text = line.substr(static_cast<std::size_t>(tokens[name_start].data() - line.data()));
  entry.is_dir = type == 'd';
  entry.size = parse_u64(tokens[4]).value_or(0);
  entry.permissions = std::string(tokens[0]);
  entry.owner = std::string(tokens[2]);
  return read;
}

std::optional<RemoteEntry> parse_ls_line(std::string_view line) {
  auto read = read_ls_line(line);
  if (!read) return std::nullopt;
  std::string name;
  for (const auto token : tokens_of(read->name_text)) {
    if (!name.empty()) name += ' ';
    name += token;
  }
  if (const auto arrow = name.find(" -> "); arrow != std::string::npos) name.resize(arrow);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  read->entry.name = std::move(name);
  return std::move(read->entry);
}

void sort_listing(std::vector<RemoteEntry>& entries) {
  std::vector<std::pair<std::string, RemoteEntry>> keyed;
  keyed.reserve(entries.size());
  for (auto& entry : entries) keyed.emplace_back(zembrik::to_lower(entry.name), std::move(entry));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.is_dir != b.second.is_dir) return a.second.is_dir;
    return a.first < b.first;
  });
  entries.clear();
  for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
}

std::vector<RemoteEntry> parse_mlsd_listing(std::string_view text) {
  std::vector<RemoteEntry> entries;
  for (const auto line : lines_of(text))
    if (auto entry = parse_mlsd_line(line)) entries.push_back(std::move(*entry));
  sort_listing(entries);
  return entries;
}

std::vector<RemoteEntry> parse_ls_listing(std::string_view text) {
  std::vector<RemoteEntry> entries;
  for (const auto line : lines_of(text))
    if (auto entry = parse_ls_line(line)) entries.push_back(std::move(*entry));
  sort_listing(entries);
  return entries;
}

Result<std::vector<RemoteEntry>> ftp_list_dir(FtpSession& session, std::string_view path) {
  if (const auto mlsd = fetch(session, with_path("MLSD", path), "Failed to read FTP directory listing: ")) {
    auto entries = parse_mlsd_listing(ftp_decode_text(session.encoding(), mlsd.value()));
    if (!entries.empty()) return entries;
  }
  const auto list = fetch(session, with_path("LIST", path), "Failed to read FTP directory listing: ");
  if (!list) return list.failure();
  return parse_ls_listing(ftp_decode_text(session.encoding(), list.value()));
}

PathStat ftp_stat_path(FtpSession& session, std::string_view path) {
  PathStat stat;
  if (const auto mlst = session.send_command("MLST " + std::string(path)); mlst && code_in(mlst.value(), 200, 299)) {
    for (const auto line : lines_of(mlst.value().text)) {
      const auto facts = parse_facts(line.substr(std::min(line.size(), line.find_first_not_of(" \t"))));
      if (facts && facts->size) {
        stat.size = *facts->size;
        stat.modified = facts->modified;
        return stat;
      }
    }
  }
  if (const auto size = session.send_command("SIZE " + std::string(path)); size && size.value().code == 213)
    if (const auto word = last_word(size.value().text)) stat.size = parse_u64(*word).value_or(0);
  if (const auto mdtm = session.send_command("MDTM " + std::string(path)); mdtm && mdtm.value().code == 213)
    if (const auto word = last_word(mdtm.value().text)) stat.modified = ftp_parse_timestamp(*word);
  return stat;
}

}  // namespace corvix::transfer::ftp
