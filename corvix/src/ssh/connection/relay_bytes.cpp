#include "ssh/connection/relay_bytes.h"

#include <algorithm>
#include <cstring>

namespace corvix::ssh {

char* RelayBytes::room(std::size_t count) {
  if (capacity_ - tail_ >= count) return bytes_.get() + tail_;
  const std::size_t held = size();
  // What is moved down is never more than what was passed on before it, so
  // each byte is moved at most once on average.
  if (head_ >= held && capacity_ - held >= count) {
    std::memmove(bytes_.get(), data(), held);
  } else {
    const std::size_t capacity = std::max(held + count, capacity_ + capacity_ / 2);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (held > 0) std::memcpy(grown.get(), data(), held);
    bytes_ = std::move(grown);
    capacity_ = capacity;
  }
  head_ = 0;
  tail_ = held;
  return bytes_.get() + tail_;
}

void RelayBytes::append(std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
  grew(bytes.size());
}

void RelayBytes::consume(std::size_t count) {
  head_ += std::min(count, size());
  if (head_ == tail_) head_ = tail_ = 0;
}

}  // namespace corvix::ssh
