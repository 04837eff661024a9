// The notice lines the overlay shows: the newest six, oldest first.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace corvix::viewer {

class Notices {
 public:
  static constexpr std::size_t kLimit = 6;

  void push(std::string line) {
    lines_.push_back(std::move(line));
    while (lines_.size() > kLimit) lines_.pop_front();
  }
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  std::deque<std::string> lines_;
};

}  // namespace corvix::viewer
