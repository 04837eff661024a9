// The last text, file list and picture that crossed one clip connection in
// either direction, so that a clipboard change we made ourselves is not sent
// back. Each cell has its own lock, held only for one comparison or change.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenlo::clip {

template <class T>
class EchoCell {
 public:
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    value_.reset();
  }
  bool holds(const T& value) const {
    std::lock_guard lock(mutex_);
    return value_ == value;
  }
  // Empties the cell when it holds `value`; whether it did.
  bool take_if(const T& value) {
    std::lock_guard lock(mutex_);
    if (value_ != value) return false;
    value_.reset();
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

struct ClipEchoMemory {
  EchoCell<std::string> text;
  EchoCell<std::vector<std::string>> files;
  EchoCell<std::uint64_t> image_hash;
};

}  // namespace quenlo::clip
