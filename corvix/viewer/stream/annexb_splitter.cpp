#include "stream/annexb_splitter.h"

#include <cstring>

namespace corvix::viewer::stream {

void AnnexBSplitter::append(std::span<const std::uint8_t> chunk) {
  // Taken units leave their bytes in front; they are moved out once they are
  // at least as many as the bytes still held, so every byte moves O(1) times.
  if (unit_start_ > 0 && unit_start_ >= bytes_.size() - unit_start_) {
    const std::size_t kept = bytes_.size() - unit_start_;
    std::memmove(bytes_.data(), bytes_.data() + unit_start_, kept);
    bytes_.resize(kept);
    scan_ -= unit_start_;
    unit_start_ = 0;
  }
  bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
}

std::optional<AnnexBSplitter::Code> AnnexBSplitter::next_start_code() {
  const std::uint8_t* data = bytes_.data();
  const std::size_t end = bytes_.size();
  // A start code ends in 0x01 behind two zero bytes that belong to the open unit.
  std::size_t from = scan_ < unit_start_ + 2 ? unit_start_ + 2 : scan_;
  while (from < end) {
    const auto* one = static_cast<const std::uint8_t*>(std::memchr(data + from, 1, end - from));
    if (!one) break;
    const std::size_t at = static_cast<std::size_t>(one - data);
    if (data[at - 1] == 0 && data[at - 2] == 0) {
      scan_ = at + 3;  // the next 0x01 needs two zero bytes after this one
      const std::size_t first = at - 2 > unit_start_ && data[at - 3] == 0 ? at - 3 : at - 2;
      return Code{first, at + 1};
    }
    from = at + 1;
  }
  scan_ = end;
  return std::nullopt;
}

void AnnexBSplitter::settle_tail(std::size_t end) {
  if (!synced_) {
    // Nothing before the first start code is kept but the two bytes that may
    // begin it.
    const std::size_t keep = end < 2 ? end : 2;
    bytes_.erase(bytes_.begin(), bytes_.end() - static_cast<std::ptrdiff_t>(keep));
    unit_start_ = 0;
    scan_ = keep;
    return;
  }
  if (end - unit_start_ > kMaxPendingNal) {
    bytes_.clear();
    unit_start_ = 0;
    scan_ = 0;
    synced_ = false;
  }
}

std::span<const std::uint8_t> AnnexBSplitter::open_unit() const {
  if (!synced_) return {};
  return std::span<const std::uint8_t>(bytes_.data() + unit_start_, bytes_.size() - unit_start_);
}

void AnnexBSplitter::clear() {
  bytes_.clear();
  unit_start_ = 0;
  scan_ = 0;
  synced_ = false;
}

}  // namespace corvix::viewer::stream
