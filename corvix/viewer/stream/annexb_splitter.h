// Cuts an H.264 Annex-B byte stream that arrives in chunks of any size into
// NAL units. One linear pass: every byte is looked at once, whatever the
// chunking, and the scan position is kept across chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvix::viewer::stream {

// The longest unfinished NAL unit kept; a longer one is thrown away whole.
inline constexpr std::size_t kMaxPendingNal = 8 * 1024 * 1024;

class AnnexBSplitter {
 public:
  // Appends `chunk` and hands every NAL unit it completes to `on_unit`, in
  // stream order, without its start code and without trailing zero bytes; the
  // span is valid during the call only. Empty units are left out. Bytes
  // before the first start code (a stream joined in the middle of a unit, or
  // the rest of a unit thrown away for its length) are not a unit.
  template <class OnUnit>
  void push(std::span<const std::uint8_t> chunk, OnUnit&& on_unit) {
    append(chunk);
    const std::uint8_t* data = bytes_.data();
    std::size_t end = bytes_.size();
    while (auto code = next_start_code()) {
      if (synced_) {
        std::size_t unit_end = code->first;
        while (unit_end > unit_start_ && data[unit_end - 1] == 0) --unit_end;
        if (unit_end > unit_start_) on_unit(std::span<const std::uint8_t>(data + unit_start_, unit_end - unit_start_));
      }
      synced_ = true;
      unit_start_ = code->second;
    }
    settle_tail(end);
  }

  // The beginning of the unit still open (its header byte first), for a look
  // at what comes next; empty before the first start code.
  std::span<const std::uint8_t> open_unit() const;
  // Bytes held for the unit still open.
  std::size_t held() const { return bytes_.size() - unit_start_; }
  // Forgets everything, as for a new connection.
  void clear();

 private:
  struct Code {
    std::size_t first;   // where the start code begins (its zero bytes)
    std::size_t second;  // where the unit behind it begins
  };
  void append(std::span<const std::uint8_t> chunk);
  // The next start code at or after the scan position, moving it on.
  std::optional<Code> next_start_code();
  void settle_tail(std::size_t end);

  std::vector<std::uint8_t> bytes_;
  std::size_t unit_start_ = 0;  // the open unit begins here
  std::size_t scan_ = 0;        // the next position a 0x01 of a start code may stand at
  bool synced_ = false;         // a start code has been seen since the last loss
};

}  // namespace corvix::viewer::stream
