#include "transfer/sftp/remote_listing.h"

#include <charconv>
#include <limits>

#include "ssh/exec/shell_quote.h"
#include "transfer/common/gbk_text.h"
#include "transfer/common/unix_mode.h"
#include "transfer/ftp/listing.h"
#include "transfer/sftp/remote_paths.h"
#include "transfer/ssh/remote_command.h"
#include "transfer/ssh/sftp_session.h"

namespace corvix::transfer::sftp {

namespace {

using ssh::shell_quote;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// A decimal (or octal) number after trimming and one optional "+"; none for anything else or out of range.
template <class T>
std::optional<T> read_number(std::string_view text, int base = 10) {
  text = zembrik::trim_white_space(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || text[0] == '-' || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> seconds_text(const std::optional<std::uint32_t>& seconds) {
  if (!seconds) return std::nullopt;
  return std::to_string(*seconds);
}

// A name that is not UTF-8 is shown as GBK where it reads as such (the usual
// case on Chinese servers), else with U+FFFD for what does not read. Leading
// bytes FF FE or FE FF are no byte order mark here: a name holds no NUL, so
// the UTF-16 of ASCII text never is one, and reading the rest as UTF-16 would
// show "\xFF\xFE.bin" as the name of another file.
std::optional<std::string> display_name(const std::string& bytes, const std::string& text) {
  if (text == bytes) return std::nullopt;
  if (is_gbk(bytes)) return decode_gbk(bytes);
  return zembrik::decode_utf8_lossy(bytes);
}

// The name's bytes from its text as `ls` printed it: cut before the first
// " -> " that is not escaped (a link's target), with the escapes of `ls -b`
// undone when `names` says it printed them.
std::string ls_name_bytes(std::string_view text, LsNames names) {
  static constexpr std::string_view kLetters = "abfnrtv";
  static constexpr std::string_view kControls = "\a\b\f\n\r\t\v";
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string bytes;
  for (std::size_t i = 0; i < text.size() && !text.substr(i).starts_with(" -> ");) {
    const char c = text[i++];
    if (names != LsNames::escaped || c != '\\' || i == text.size()) {
      bytes += c;
    } else if (octal(text[i])) {
      unsigned value = 0;
      for (int digits = 0; digits < 3 && i < text.size() && octal(text[i]); ++digits) value = value * 8 + static_cast<unsigned>(text[i++] - '0');
      bytes += static_cast<char>(value & 0xFF);
    } else {
      const auto letter = kLetters.find(text[i]);
      bytes += letter == std::string_view::npos ? text[i] : kControls[letter];
      ++i;
    }
  }
  return bytes;
}

// An `ls -l` line's entry, its name taken whole (blanks as printed) and kept
// lossless as `name` with a readable `displayName` as on the SFTP road.
std::optional<RemoteEntry> ls_entry_of(std::string_view line, LsNames names) {
  auto read = ftp::read_ls_line(line);
  if (!read) return std::nullopt;
  const std::string bytes = ls_name_bytes(read->name_text, names);
  if (bytes.empty() || bytes == "." || bytes == "..") return std::nullopt;
  RemoteEntry entry = std::move(read->entry);
  entry.name = remote_name_text(bytes);
  entry.displayName = display_name(bytes, entry.name);
  return entry;
}

RemoteEntry entry_of(const SftpEntry& entry) {
  RemoteEntry out;
  out.name = remote_name_text(entry.name);
  out.displayName = display_name(entry.name, out.name);
  out.is_dir = entry.attrs.is_dir();
  out.size = entry.attrs.size.value_or(0);
  out.modified = seconds_text(entry.attrs.mtime);
  if (entry.attrs.permissions) out.permissions = format_unix_mode(*entry.attrs.permissions);
  if (entry.attrs.uid) out.owner = std::to_string(*entry.attrs.uid);
  return out;
}

// The first form's error is dropped when the plainer second form runs.
Result<std::string> run_with_fallback(const SshTab& tab, const std::string& first, const std::string& second) {
  auto out = ssh_run_command(tab, first);
  if (out) return out;
  return ssh_run_command(tab, second);
}

// The forms of the listing, each tried when the one before fails; the last
// one's error is the listing's. `-b` escapes every byte a C locale cannot
// print, blanks and backslashes, so any name comes back whole; an `ls`
// without it gets the plain form, whose names are read as printed.
struct LsForm {
  std::string_view command;
  LsNames names;
};
constexpr LsForm kLsForms[] = {
    {"LC_ALL=C ls -lab --time-style=+%s -- ", LsNames::escaped},
    {"LC_ALL=C ls -lab -- ", LsNames::escaped},
    {"LC_ALL=C ls -la -- ", LsNames::as_printed},
};

Result<std::vector<RemoteEntry>> ls_listing(const SshTab& tab, const std::string& path) {
  const std::string quoted = shell_quote(remote_bytes(path));
  Error last{""};
  for (const LsForm& form : kLsForms) {
    auto out = ssh_run_command(tab, std::string(form.command) + quoted);
    if (out) return parse_ls_output(out.value(), form.names);
    last = std::move(out).failure();
  }
  return last;
}

Result<SftpAttrs> sftp_stat(const SshTab& tab, const std::string& path) {
  auto session = SftpSession::open(tab.connection());
  if (!session) return session.failure();
  auto attrs = session.value()->stat(remote_bytes(path));
  if (!attrs) return attrs.failure().with_context("Failed to read remote metadata");
  return attrs;
}

}  // namespace

std::vector<RemoteEntry> parse_ls_output(std::string_view text, LsNames names) {
  std::vector<RemoteEntry> entries;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto entry = ls_entry_of(line, names)) entries.push_back(std::move(*entry));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  ftp::sort_listing(entries);
  return entries;
}

Result<PathStat> parse_stat_words(std::string_view text) {
  const auto words = words_of(text);
  if (words.empty()) return Error{"Remote stat did not include a file size"};
  const auto size = read_number<std::uint64_t>(words[0]);
  if (!size) return Error{"Remote stat returned an invalid file size"};
  PathStat stat{*size, std::nullopt};
  if (words.size() > 1) stat.modified = std::string(words[1]);
  return stat;
}

Result<RemoteFullStat> parse_full_stat(std::string_view text) {
  text = zembrik::trim_white_space(text);
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto bar = text.find('|', start);
    pieces.push_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (pieces.size() != 8) return Error{"Remote stat output could not be parsed"};
  RemoteFullStat stat;
  stat.isDir = pieces[0].starts_with("directory");
  stat.size = read_number<std::uint64_t>(pieces[1]).value_or(0);
  if (const auto modified = read_number<std::uint64_t>(pieces[2])) stat.modified = std::to_string(*modified);
  stat.perms = read_number<std::uint32_t>(pieces[3], 8);
  stat.uid = read_number<std::uint32_t>(pieces[4]);
  stat.user = std::string(pieces[5]);
  stat.gid = read_number<std::uint32_t>(pieces[6]);
  stat.group = std::string(pieces[7]);
  return stat;
}

Result<std::vector<RemoteEntry>> list_remote_dir(const SshTab& tab, const std::string& path) {
  if (tab.uses_scp()) return ls_listing(tab, path);
  auto session = SftpSession::open(tab.connection());
  if (!session) return session.failure();
  auto listed = session.value()->list(remote_bytes(path));
  if (!listed) return listed.failure().with_context("Failed to read remote directory");
  std::vector<RemoteEntry> entries;
  entries.reserve(listed.value().size());
  for (const SftpEntry& entry : listed.value())
    if (entry.name != "." && entry.name != "..") entries.push_back(entry_of(entry));
  ftp::sort_listing(entries);
  return entries;
}

Result<PathStat> stat_remote(const SshTab& tab, const std::string& path) {
  if (tab.uses_scp()) {
    const std::string quoted = shell_quote(remote_bytes(path));
    auto out = run_with_fallback(tab, "LC_ALL=C stat -c '%s %Y' -- " + quoted, "LC_ALL=C stat -f '%z %m' -- " + quoted);
    if (!out) return out.failure();
    return parse_stat_words(out.value());
  }
  auto attrs = sftp_stat(tab, path);
  if (!attrs) return attrs.failure();
  return PathStat{attrs.value().size.value_or(0), seconds_text(attrs.value().mtime)};
}

Result<RemoteFullStat> full_stat_remote(const SshTab& tab, const std::string& path) {
  if (tab.uses_scp()) {
    auto out = ssh_run_command(tab, "stat -c '%F|%s|%Y|%a|%u|%U|%g|%G' -- " + shell_quote(remote_bytes(path)));
    if (!out) return out.failure();
    return parse_full_stat(out.value());
  }
  auto attrs = sftp_stat(tab, path);
  if (!attrs) return attrs.failure();
  const SftpAttrs& a = attrs.value();
  return RemoteFullStat{a.is_dir(), a.size.value_or(0), seconds_text(a.mtime), a.permissions, a.uid, std::nullopt,
                        a.gid, std::nullopt};
}

}  // namespace corvix::transfer::sftp
