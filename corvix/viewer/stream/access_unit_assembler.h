// Groups the NAL units of an H.264 stream into access units, one per picture,
// for the viewer's decoder: a picture begins with its first slice
// (first_mb_in_slice = 0), and an access unit delimiter, a parameter set or
// an SEI before it closes the picture in front. Every NAL unit is written
// behind a 4-byte start code; delimiters are left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace corvix::viewer::stream {

// The largest picture side the viewer decodes.
inline constexpr std::uint32_t kMaxPictureSide = 16384;
// Parameter sets and SEI waiting for the next picture: at most this many
// units and bytes; beyond them the oldest are dropped.
inline constexpr std::size_t kMaxPendingUnits = 64;
inline constexpr std::size_t kMaxPendingBytes = 1024 * 1024;

struct AssembledUnit {
  std::vector<std::uint8_t> bytes;
  bool is_key = false;        // an IDR picture
  bool is_reference = false;  // nal_ref_idc is not 0: later pictures may refer to it
};

// The picture size of a sequence parameter set, after its cropping window.
struct StreamFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const StreamFormat&) const = default;
};

// A sequence parameter set that the viewer cannot show; the text says why.
struct UnsupportedFormat {
  std::string reason;
};

using AssemblyEvent = std::variant<AssembledUnit, StreamFormat, UnsupportedFormat>;

class AccessUnitAssembler {
 public:
  // One NAL unit (header byte first, no start code). Adds to `out` what it
  // completes: the picture it closes, and the format of a parameter set.
  void push(std::span<const std::uint8_t> unit, std::vector<AssemblyEvent>& out);
  // A look at the beginning of the unit that comes next, as far as it has
  // arrived: when it is known to start a new access unit, the picture in front
  // is complete now and goes to `out` at once.
  void peek_next(std::span<const std::uint8_t> unit_start, std::vector<AssemblyEvent>& out);
  // The picture built so far goes to `out` (the stream ended or broke off).
  void close_picture(std::vector<AssemblyEvent>& out);
  // A new connection: the unfinished picture is dropped; parameter sets stay.
  void drop_picture();

  // Set once a format the viewer can show has been reported; slices before
  // it are dropped.
  bool format_seen() const { return format_seen_; }
  std::size_t pending_units() const { return pending_.size(); }
  std::size_t pending_bytes() const { return pending_bytes_; }

 private:
  void keep_pending(std::span<const std::uint8_t> unit);

  std::vector<std::vector<std::uint8_t>> pending_;
  std::size_t pending_bytes_ = 0;
  AssembledUnit picture_;
  bool picture_open_ = false;
  bool format_seen_ = false;
};

// first_mb_in_slice of a slice NAL unit (header byte first); none when the
// bytes end before it.
std::optional<std::uint32_t> first_mb_in_slice(std::span<const std::uint8_t> unit);

// The size of a sequence parameter set, or why it cannot be shown: only
// 8-bit 4:2:0 pictures up to kMaxPictureSide on each side are decoded.
std::variant<StreamFormat, UnsupportedFormat, std::monostate> read_stream_format(std::span<const std::uint8_t> sps);

}  // namespace corvix::viewer::stream
