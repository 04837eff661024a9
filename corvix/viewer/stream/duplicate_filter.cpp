#include "stream/duplicate_filter.h"

#include <algorithm>

namespace corvix::viewer::stream {

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const std::uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

DuplicateVerdict DuplicateFilter::judge(std::span<const std::uint8_t> picture, bool is_key, bool is_reference) {
  const Mark mark{fnv1a64(picture), picture.size()};
  if (!is_key) {
    if (last_ == mark) return DuplicateVerdict::dup;
    if (!is_reference && std::find(recent_.begin(), recent_.end(), mark) != recent_.end())
      return DuplicateVerdict::dup_old;
  }
  last_ = mark;
  recent_.push_back(mark);
  if (recent_.size() > kRecentPictures) recent_.pop_front();
  return DuplicateVerdict::pass;
}

void DuplicateFilter::clear() {
  last_.reset();
  recent_.clear();
}

}  // namespace corvix::viewer::stream
