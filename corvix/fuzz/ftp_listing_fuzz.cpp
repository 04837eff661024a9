// Fuzzes the reading of FTP directory listings. The input's first line is the
// tab's encoding label, the rest the bytes of the listing, read both as MLSD
// facts and as ls lines. Whatever the bytes, no entry is nameless, "." or
// "..", longer than the text or out of order; what a line's fields say reads
// back the same from a line written from the entry.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode_text.h"
#include "transfer/ftp/encoding.h"
#include "transfer/ftp/listing.h"

namespace {

using corvix::RemoteEntry;
namespace ftp = corvix::transfer::ftp;

void check(bool condition) {
  if (!condition) std::abort();
}

// Digits after the signs a listing may carry: any "+" signs, then one "-".
bool is_decimal_seconds(std::string_view text, bool signs) {
  while (signs && text.starts_with('+')) text.remove_prefix(1);
  if (text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

void check_common(const std::vector<RemoteEntry>& entries, std::string_view text, bool signed_times) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RemoteEntry& entry = entries[i];
    check(!entry.name.empty() && entry.name != "." && entry.name != "..");
    check(entry.name.size() <= text.size());
    check(entry.name.find('\n') == std::string::npos);
    if (entry.modified) check(is_decimal_seconds(*entry.modified, signed_times));
    if (i == 0) continue;
    const RemoteEntry& before = entries[i - 1];
    check(before.is_dir >= entry.is_dir);
    if (before.is_dir == entry.is_dir) check(zembrik::to_lower(before.name) <= zembrik::to_lower(entry.name));
  }
}

void check_mlsd(std::string_view text) {
  const auto entries = ftp::parse_mlsd_listing(text);
  check_common(entries, text, false);
  for (const RemoteEntry& entry : entries) {
    check(entry.name == zembrik::trim_white_space(entry.name));
    if (entry.permissions) check(entry.permissions->size() == 10 && (!entry.is_dir || (*entry.permissions)[0] == 'd'));
    const std::string line =
        std::string("type=") + (entry.is_dir ? "dir" : "file") + ";size=" + std::to_string(entry.size) + "; " + entry.name;
    const auto again = ftp::parse_mlsd_line(line);
    check(again && again->name == entry.name && again->is_dir == entry.is_dir && again->size == entry.size);
  }
}

void check_ls(std::string_view text) {
  const auto entries = ftp::parse_ls_listing(text);
  check_common(entries, text, true);
  for (const RemoteEntry& entry : entries) {
    check(entry.permissions && entry.owner && !entry.permissions->empty());
    check(entry.is_dir == ((*entry.permissions)[0] == 'd'));
    check(entry.name.find(" -> ") == std::string::npos);
    const std::string line =
        *entry.permissions + " 1 " + *entry.owner + " staff " + std::to_string(entry.size) + " Jan 02 2024 " + entry.name;
    const auto again = ftp::parse_ls_line(line);
    check(again && again->name == entry.name && again->is_dir == entry.is_dir && again->size == entry.size &&
          again->permissions == entry.permissions && again->owner == entry.owner);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const std::string text = ftp::ftp_decode_text(input.substr(0, newline), input.substr(newline + 1));
  check_mlsd(text);
  check_ls(text);
  return 0;
}
