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
// units and bytes (but for the newest); beyond them the oldest are dropped.
inline constexpr std::size_t kMaxPendingUnits = 64;
inline constexpr std::size_t kMaxPendingBytes = 1024 * 1024;
// The largest picture taken; a larger one is dropped whole.
inline constexpr std::size_t kMaxPictureBytes = 32 * 1024 * 1024;
// Buffers of pictures done with, kept for the next ones.
inline constexpr std::size_t kSparePictures = 2;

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

// The splitter's sink (annexb_splitter.h): each NAL unit's bytes go straight
// to where they belong, the picture being built or the parameter sets
// waiting for the next one, so each byte is copied once.
class AccessUnitAssembler {
 public:
  void begin_unit();
  void unit_bytes(std::span<const std::uint8_t> bytes);
  void unit_zeros(std::size_t count);
  void end_unit();
  void drop_unit();

  // What the units so far completed, in order: pictures (each leaves as soon
  // as the beginning of the next access unit shows) and formats. The caller
  // takes them and clears the list.
  std::vector<AssemblyEvent>& events() { return events_; }
  // The picture built so far goes to events() (the stream ended).
  void close_picture();
  // The bytes of a picture that was taken and is done with, for a later
  // picture to be written into; a few are kept, and none above the size a
  // picture may reach.
  void recycle(std::vector<std::uint8_t> bytes);
  // A new connection: the unfinished unit and picture are dropped;
  // parameter sets stay.
  void drop_picture();

  // Set once a format the viewer can show has been reported; slices before
  // it are dropped.
  bool format_seen() const { return format_seen_; }
  std::size_t pending_units() const { return pending_sizes_.size(); }
  std::size_t pending_bytes() const { return pending_unit_bytes_; }

 private:
  // Where the bytes of the unit in progress go.
  enum class Route { none, head, picture, pending };
  // Enough of a unit's beginning to tell where it goes (its type and
  // first_mb_in_slice).
  static constexpr std::size_t kHeadBytes = 16;

  void take(const std::uint8_t* bytes, std::size_t count);
  bool route_unit(bool whole);
  void open_picture(std::uint8_t type);
  void write_head(std::vector<std::uint8_t>& to);
  void finish_pending();

  Route route_ = Route::none;
  std::uint8_t head_[kHeadBytes] = {};
  std::size_t head_size_ = 0;
  std::uint8_t unit_type_ = 0;
  std::size_t unit_at_ = 0;      // where the unit in progress begins in its destination
  bool opened_picture_ = false;  // the unit in progress is its picture's first

  // Parameter sets and SEI behind 4-byte start codes, and each one's size.
  std::vector<std::uint8_t> pending_;
  std::vector<std::size_t> pending_sizes_;
  std::size_t pending_unit_bytes_ = 0;

  AssembledUnit picture_;
  bool picture_open_ = false;
  bool format_seen_ = false;
  // The sizes of the last key and other picture, to reserve a new one's room.
  std::size_t last_key_size_ = 0;
  std::size_t last_size_ = 0;
  std::vector<std::vector<std::uint8_t>> spare_;
  std::vector<AssemblyEvent> events_;
};

// first_mb_in_slice of a slice NAL unit (header byte first); none when the
// bytes end before it.
std::optional<std::uint32_t> first_mb_in_slice(std::span<const std::uint8_t> unit);

// The size of a sequence parameter set, or why it cannot be shown: only
// 8-bit 4:2:0 pictures up to kMaxPictureSide on each side are decoded.
std::variant<StreamFormat, UnsupportedFormat, std::monostate> read_stream_format(std::span<const std::uint8_t> sps);

}  // namespace corvix::viewer::stream
