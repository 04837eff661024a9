// Maps a member name to its position among a record's members, by exact,
// case-sensitive comparison of the bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zembrik::record {

class NameIndex {
 public:
  explicit NameIndex(std::span<const std::string_view> names);

  // The position of `name`, or size() when no member has that name.
  std::size_t find(std::string_view name) const;
  std::size_t size() const { return names_.size(); }

 private:
  static std::uint64_t hash(std::string_view name);

  std::vector<std::string_view> names_;
  std::vector<std::uint16_t> slots_;  // position + 1, 0 for an empty slot
  std::uint64_t mask_ = 0;
};

}  // namespace zembrik::record
