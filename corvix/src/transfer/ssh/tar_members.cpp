#include "transfer/ssh/tar_members.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>

#include "base/unicode_text.h"
#include "transfer/common/local_tree.h"
#include "transfer/common/peer_names.h"

namespace corvix::transfer {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::uint64_t kMaxExtendedHeader = 1 << 20;

class BlockReader {
 public:
  explicit BlockReader(int fd) : fd_(fd) {}

  Status read(char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Error{std::string("Failed to read archive: ") + std::strerror(errno)};
      if (n == 0) return Error{"Archive ends early"};
      data += n;
      size -= static_cast<std::size_t>(n);
      offset_ += static_cast<std::uint64_t>(n);
    }
    return {};
  }
  void skip(std::uint64_t size) { offset_ += size; }

 private:
  int fd_;
  std::uint64_t offset_ = 0;
};

std::uint64_t padded(std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

std::string text_field(const char* header, std::size_t at, std::size_t length) {
  const char* start = header + at;
  return std::string(start, std::find(start, start + length, '\0'));
}

// Octal, or base-256 when the first byte's high bit is set (GNU tar's large sizes).
Result<std::uint64_t> number_field(const char* header, std::size_t at, std::size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(header + at);
  std::uint64_t value = 0;
  if (bytes[0] & 0x80) {
    if (bytes[0] != 0x80) return Error{"Archive holds a negative or oversized number"};
    for (std::size_t i = 1; i < length; ++i) {
      if (value >> 55) return Error{"Archive holds an oversized number"};
      value = value << 8 | bytes[i];
    }
    return value;
  }
  std::size_t i = 0;
  while (i < length && bytes[i] == ' ') ++i;
  for (; i < length && bytes[i] >= '0' && bytes[i] <= '7'; ++i) {
    if (value >> 60) return Error{"Archive holds an oversized number"};
    value = value << 3 | (bytes[i] - '0');
  }
  if (i < length && bytes[i] != ' ' && bytes[i] != '\0') return Error{"Archive holds a malformed number"};
  return value;
}

bool checksum_matches(const char* header) {
  auto recorded = number_field(header, 148, 8);
  if (!recorded) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
  return sum == recorded.value();
}

struct Pending {
  std::optional<std::string> name, link;
  std::optional<std::uint64_t> size;
};

// Records "LENGTH key=value\n" of a pax extended header.
Status apply_pax(std::string_view data, Pending& pending) {
  while (!data.empty()) {
    const auto space = data.find(' ');
    std::size_t length = 0;
    for (std::size_t i = 0; i < space && space != std::string_view::npos; ++i) {
      if (data[i] < '0' || data[i] > '9' || length > data.size()) return Error{"Archive holds a malformed pax record"};
      length = length * 10 + static_cast<std::size_t>(data[i] - '0');
    }
    if (space == std::string_view::npos || length <= space + 1 || length > data.size() || data[length - 1] != '\n')
      return Error{"Archive holds a malformed pax record"};
    const std::string_view record = data.substr(space + 1, length - space - 2);
    const auto equals = record.find('=');
    if (equals == std::string_view::npos) return Error{"Archive holds a malformed pax record"};
    const std::string_view key = record.substr(0, equals);
    const std::string value(record.substr(equals + 1));
    if (key == "path") pending.name = value;
    if (key == "linkpath") pending.link = value;
    if (key == "size") {
      std::uint64_t size = 0;
      for (const char c : value) {
        if (c < '0' || c > '9' || size >> 59) return Error{"Archive holds a malformed pax size"};
        size = size * 10 + static_cast<std::uint64_t>(c - '0');
      }
      pending.size = size;
    }
    data.remove_prefix(length);
  }
  return {};
}

// The name below the extraction folder, without "." parts; "" for the root itself.
Result<std::string> relative_name(std::string_view name) {
  if (name.starts_with('/')) return Error{"absolute name"};
  std::string out;
  while (!name.empty()) {
    const auto slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return Error{"name climbs out with \"..\""};
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Every part of a relative name may become a local name.
bool parts_are_safe(std::string_view relative) {
  for (std::size_t at = 0; at <= relative.size();) {
    const auto slash = std::min(relative.find('/', at), relative.size());
    if (!is_safe_peer_name(relative.substr(at, slash - at))) return false;
    at = slash + 1;
  }
  return true;
}

Error refused(const std::string& name, const std::string& why) {
  return Error{"Refused archive member " + decode_utf8_lossy(name) + ": " + why};
}

}  // namespace

Result<TarPlan> check_tar_archive(int fd) {
  BlockReader reader(fd);
  TarPlan plan;
  std::set<std::string> accepted_files;
  std::set<std::string> seen;  // every member's relative name
  std::size_t name_bytes = 0;
  Pending pending;
  for (std::size_t members = 0;;) {
    char header[kBlock];
    if (auto read = reader.read(header, kBlock); !read) return read.failure();
    if (std::all_of(header, header + kBlock, [](char c) { return c == '\0'; })) return plan;
    if (!checksum_matches(header)) return Error{"Archive header is damaged"};
    const char type = header[156];
    auto header_size = number_field(header, 124, 12);
    if (!header_size) return header_size.failure();
    if (type == 'L' || type == 'K' || type == 'x') {
      const std::uint64_t size = header_size.value();
      if (size > kMaxExtendedHeader) return Error{"Archive holds an oversized extended header"};
      std::string data(static_cast<std::size_t>(padded(size)), '\0');
      if (auto read = reader.read(data.data(), data.size()); !read) return read.failure();
      data.resize(static_cast<std::size_t>(size));
      if (type == 'x') {
        if (auto applied = apply_pax(data, pending); !applied) return applied.failure();
      } else {
        (type == 'L' ? pending.name : pending.link) = data.substr(0, data.find('\0'));
      }
      continue;
    }
    reader.skip(padded(pending.size.value_or(header_size.value())));
    if (type == 'g') continue;
    if (++members > kMaxTarMembers) return Error{"Archive holds too many members"};
    std::string name = text_field(header, 0, 100);
    if (std::memcmp(header + 257, "ustar\0", 6) == 0 && header[345] != '\0')
      name = text_field(header, 345, 155) + "/" + name;
    name = pending.name.value_or(name);
    const std::string link = pending.link.value_or(text_field(header, 157, 100));
    pending = {};

    auto relative = relative_name(name);
    if (!relative) return refused(name, relative.error());
    if (relative.value().empty()) continue;
    name_bytes += relative.value().size() + name.size();
    if (name_bytes > kMaxTreePathBytes) return Error{"Archive holds too many bytes of names"};
    if (!seen.insert(relative.value()).second) return refused(name, "the name is repeated");
    if (!parts_are_safe(relative.value())) {
      ++plan.skipped;
      continue;
    }
    auto mode = number_field(header, 100, 8);
    if (!mode) return mode.failure();
    if (type == '5') {
      ++plan.dirs;
      plan.extract.push_back(name);
      continue;
    }
    bool accepted = false;
    if (type == '0' || type == '\0' || type == '7') {
      accepted = (mode.value() & 06000) == 0;
    } else if (type == '1') {
      auto target = relative_name(link);
      if (!target) return refused(name, "hard link target: " + target.error());
      accepted = accepted_files.contains(target.value());
    }
    if (!accepted) {
      ++plan.skipped;
      continue;
    }
    ++plan.files;
    accepted_files.insert(relative.value());
    plan.extract.push_back(name);
  }
}

}  // namespace corvix::transfer
