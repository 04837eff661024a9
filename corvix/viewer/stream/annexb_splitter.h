// Cuts an H.264 Annex-B byte stream that arrives in chunks of any size into
// NAL units, handing each unit's bytes on as they arrive instead of holding
// them: the consumer writes them where they belong, so every byte is copied
// once. One linear pass: every byte is looked at once, whatever the chunking.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvix::viewer::stream {

// The longest NAL unit taken; a longer one is dropped once it passes this.
inline constexpr std::size_t kMaxPendingNal = 8 * 1024 * 1024;

namespace detail {
// The first i in [from, end) with p[i] == 1 behind two zero bytes, else end;
// from >= 2, as bytes p[from - 2] and p[from - 1] are looked at.
std::size_t find_start_code(const std::uint8_t* p, std::size_t from, std::size_t end);
}  // namespace detail

// What a sink of the splitter takes, in this order for each unit:
// begin_unit(); unit_bytes(bytes) and unit_zeros(count), any number of times,
// in stream order (the unit without its start code, header byte first); then
// end_unit() when the next start code arrives, or drop_unit() when the unit
// passed kMaxPendingNal (what follows until the next start code is dropped).
// The zero bytes in front of a start code are not part of the unit before it;
// an empty unit (two start codes in a row) begins and ends with no bytes.
// Bytes before the first start code (a stream joined in the middle of a
// unit) are not a unit.
class AnnexBSplitter {
 public:
  template <class Sink>
  void push(std::span<const std::uint8_t> chunk, Sink& sink) {
    const std::uint8_t* p = chunk.data();
    const std::size_t n = chunk.size();
    std::size_t pos = 0;   // the first byte neither handed on nor counted in zeros_
    std::size_t from = 0;  // where the search for the next start code goes on
    while (pos < n) {
      // Blocks small enough to be copied out while they are still in cache.
      const std::size_t limit = std::min(n, from + kBlock);
      const std::size_t at = find_code(p, from, limit);
      if (at < limit) {
        end_at(p, pos, at, sink);
        pos = from = at + 1;
      } else {
        keep(p, pos, limit, sink);
        pos = from = limit;
      }
    }
  }

  // Bytes taken for the unit still open (its trailing zero bytes included).
  std::size_t held() const { return synced_ ? unit_length_ + zeros_ : 0; }
  // Forgets everything, as for a new connection; the sink is not told.
  void clear() {
    zeros_ = 0;
    unit_length_ = 0;
    synced_ = false;
  }

 private:
  static constexpr std::size_t kBlock = 16 * 1024;

  std::size_t find_code(const std::uint8_t* p, std::size_t from, std::size_t limit) const {
    // The first two positions look back into the bytes of earlier chunks.
    for (; from < 2 && from < limit; ++from)
      if (p[from] == 1 && (from == 0 ? zeros_ >= 2 : p[0] == 0 && zeros_ >= 1)) return from;
    return from < limit ? detail::find_start_code(p, from, limit) : limit;
  }

  // Bytes [pos, limit) hold no start code: hand them on, but for the zero
  // bytes at their end, which may begin one.
  template <class Sink>
  void keep(const std::uint8_t* p, std::size_t pos, std::size_t limit, Sink& sink) {
    std::size_t end = limit;
    while (end > pos && p[end - 1] == 0) --end;
    if (end == pos) {
      zeros_ += limit - pos;
    } else {
      if (synced_) give(p + pos, end - pos, sink);
      zeros_ = limit - end;
    }
    if (synced_ && unit_length_ + zeros_ > kMaxPendingNal) {
      sink.drop_unit();
      synced_ = false;
      unit_length_ = 0;
    }
  }

  // The 0x01 of a start code stands at `at`: the open unit ends before the
  // zero bytes in front of it, and the next one begins behind it.
  template <class Sink>
  void end_at(const std::uint8_t* p, std::size_t pos, std::size_t at, Sink& sink) {
    std::size_t end = at >= 2 ? std::max(at - 2, pos) : pos;
    while (end > pos && p[end - 1] == 0) --end;
    if (synced_) {
      if (end > pos) give(p + pos, end - pos, sink);
      if (unit_length_ > kMaxPendingNal)
        sink.drop_unit();
      else
        sink.end_unit();
    }
    synced_ = true;
    zeros_ = 0;
    unit_length_ = 0;
    sink.begin_unit();
  }

  // Zero bytes held back, then `count` bytes that end in a non-zero one.
  template <class Sink>
  void give(const std::uint8_t* bytes, std::size_t count, Sink& sink) {
    if (unit_length_ + zeros_ + count > kMaxPendingNal) {
      unit_length_ = kMaxPendingNal + 1;  // dropped when it ends, or at the block's end
      return;
    }
    if (zeros_ > 0) sink.unit_zeros(zeros_);
    sink.unit_bytes(std::span<const std::uint8_t>(bytes, count));
    unit_length_ += zeros_ + count;
    zeros_ = 0;
  }

  std::size_t zeros_ = 0;        // zero bytes at the end of what came, not handed on yet
  std::size_t unit_length_ = 0;  // bytes handed on for the open unit
  bool synced_ = false;          // a start code has been seen since the last loss
};

}  // namespace corvix::viewer::stream
