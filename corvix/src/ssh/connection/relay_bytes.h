// Bytes a channel relay holds on their way in one direction: read straight
// onto the end, passed on from the front. Taking from the front moves
// nothing, and what is left moves down only when room is asked for at the
// end, so a buffer of megabytes passed on in socket-sized pieces costs one
// copy of each byte, not one of everything behind it per piece.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace corvix::ssh {

class RelayBytes {
 public:
  bool empty() const { return head_ == tail_; }
  std::size_t size() const { return tail_ - head_; }
  const char* data() const { return bytes_.get() + head_; }

  // Room for at least `count` more bytes at the end, to read into; `grew`
  // keeps what was read there.
  char* room(std::size_t count);
  void grew(std::size_t count) { tail_ += count; }
  void append(std::string_view bytes);
  // The first `count` bytes are passed on.
  void consume(std::size_t count);
  void clear() { head_ = tail_ = 0; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

}  // namespace corvix::ssh
