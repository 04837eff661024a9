// Drops pictures that the agent sent twice: a byte-for-byte copy of the last
// picture passed on ("dup"), or of one of the last 128 ("dup_old"). IDR
// pictures always pass. A reference picture passes unless it repeats the last
// one: an older twin may be a new picture whose frame number and order count
// have wrapped round, and dropping it would break every picture after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>

namespace corvix::viewer::stream {

inline constexpr std::size_t kRecentPictures = 128;

enum class DuplicateVerdict { pass, dup, dup_old };

// 64-bit FNV-1a.
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes);

class DuplicateFilter {
 public:
  DuplicateVerdict judge(std::span<const std::uint8_t> picture, bool is_key, bool is_reference);
  void clear();
  std::size_t recent() const { return recent_.size(); }

 private:
  using Mark = std::pair<std::uint64_t, std::size_t>;  // hash, length
  std::optional<Mark> last_;
  std::deque<Mark> recent_;
};

}  // namespace corvix::viewer::stream
