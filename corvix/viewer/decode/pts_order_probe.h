// Whether picture time stamps arrive in order: a diagnostic of the decoder
// and the presenter that only writes log lines.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace corvix::viewer {

class PtsOrderProbe {
 public:
  // Counts one time stamp for the label: "解码" and "渲染" have a slot each,
  // every other label shares the third.
  void probe(std::string_view label, std::int64_t pts);

 private:
  struct Slot {
    std::mutex mutex;
    std::optional<std::int64_t> last;
    std::uint64_t total = 0;
    std::uint64_t forward = 0;
    std::uint64_t backward = 0;
    std::uint64_t equal = 0;
    std::int64_t largest_backward = 0;
  };
  std::array<Slot, 3> slots_;
};

// The process's probe; callable from any thread.
void probe_pts_order(std::string_view label, std::int64_t pts);

}  // namespace corvix::viewer
