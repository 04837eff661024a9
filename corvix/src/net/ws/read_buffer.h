// The bytes a connection has received and not yet consumed, with the free
// room behind them that the next socket read fills.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace corvix::ws {

class ReadBuffer {
 public:
  static constexpr std::size_t kInitialRoom = 32768;
  static constexpr std::size_t kMinimumRead = 4096;

  std::string_view data() const { return {bytes_.data() + begin_, end_ - begin_}; }
  std::size_t size() const { return end_ - begin_; }
  void consume(std::size_t count) {
    begin_ += std::min(count, size());
    if (begin_ == end_) begin_ = end_ = 0;
  }

  // The room for one read towards holding `need` bytes: at least the larger
  // of 4,096 bytes and the shortfall, and all the room there is, so that one
  // read may fetch more. Grows the storage when it must, never shrinks it.
  std::pair<char*, std::size_t> prepare(std::size_t need) {
    const std::size_t want = std::max(kMinimumRead, need > size() ? need - size() : 0);
    if (bytes_.size() - end_ < want) {
      if (begin_ > 0) {
        std::memmove(bytes_.data(), bytes_.data() + begin_, size());
        end_ -= begin_;
        begin_ = 0;
      }
      if (bytes_.size() - end_ < want) bytes_.resize(end_ + want);
    }
    return {bytes_.data() + end_, bytes_.size() - end_};
  }
  void commit(std::size_t count) { end_ += count; }

 private:
  std::vector<char> bytes_ = std::vector<char>(kInitialRoom);
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace corvix::ws
