#include "stream/access_unit_assembler.h"

#include "media/h264_sps.h"

namespace corvix::viewer::stream {
namespace {

constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};

enum : std::uint8_t {
  kSlice = 1,
  kIdrSlice = 5,
  kSei = 6,
  kSps = 7,
  kPps = 8,
  kDelimiter = 9,
  kEndOfSequence = 10,
  kEndOfStream = 11,
};

std::uint8_t type_of(std::span<const std::uint8_t> unit) { return unit.empty() ? 0 : unit[0] & 0x1f; }

// Types that begin a new access unit when they follow a picture's slices
// (ITU-T H.264 7.4.1.2.3), and the ends of a sequence or stream.
bool opens_access_unit(std::uint8_t type) {
  return type == kSei || type == kSps || type == kPps || type == kDelimiter || type == kEndOfSequence ||
         type == kEndOfStream || (type >= 14 && type <= 18);
}

void append_unit(std::vector<std::uint8_t>& to, std::span<const std::uint8_t> unit) {
  to.insert(to.end(), std::begin(kStartCode), std::end(kStartCode));
  to.insert(to.end(), unit.begin(), unit.end());
}

}  // namespace

std::optional<std::uint32_t> first_mb_in_slice(std::span<const std::uint8_t> unit) {
  // ue(v) right behind the header byte; emulation prevention bytes skipped.
  std::uint64_t bits = 0;
  unsigned have = 0;
  int zeros = 0;
  for (std::size_t i = 1; i < unit.size() && have <= 56; ++i) {
    if (zeros >= 2 && unit[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = unit[i] == 0 ? zeros + 1 : 0;
    bits = bits << 8 | unit[i];
    have += 8;
  }
  if (have == 0) return std::nullopt;
  bits <<= 64 - have;
  unsigned leading = 0;
  while (leading < have && !(bits >> (63 - leading) & 1)) ++leading;
  if (leading >= 32 || 2 * leading + 1 > have) return std::nullopt;
  const std::uint64_t suffix = leading == 0 ? 0 : (bits << (leading + 1)) >> (64 - leading);
  return static_cast<std::uint32_t>((std::uint64_t{1} << leading) - 1 + suffix);
}

std::variant<StreamFormat, UnsupportedFormat, std::monostate> read_stream_format(std::span<const std::uint8_t> sps) {
  const auto size = zembrik::media::read_sps_picture_size(sps);
  if (!size) return std::monostate{};
  if (size->chroma_format != 1)
    return UnsupportedFormat{"色度格式 " + std::to_string(size->chroma_format) + "（只解 4:2:0）"};
  if (size->bit_depth_luma != 8 || size->bit_depth_chroma != 8)
    return UnsupportedFormat{"位深 " + std::to_string(size->bit_depth_luma) + "（只解 8 位）"};
  if (size->width > kMaxPictureSide || size->height > kMaxPictureSide || size->width == 0 || size->height == 0)
    return std::monostate{};
  return StreamFormat{static_cast<std::uint32_t>(size->width), static_cast<std::uint32_t>(size->height)};
}

void AccessUnitAssembler::keep_pending(std::span<const std::uint8_t> unit) {
  pending_.emplace_back(unit.begin(), unit.end());
  pending_bytes_ += unit.size();
  while (pending_.size() > kMaxPendingUnits || (pending_bytes_ > kMaxPendingBytes && pending_.size() > 1)) {
    pending_bytes_ -= pending_.front().size();
    pending_.erase(pending_.begin());
  }
}

void AccessUnitAssembler::close_picture(std::vector<AssemblyEvent>& out) {
  if (!picture_open_) return;
  picture_open_ = false;
  out.emplace_back(std::move(picture_));
  picture_ = AssembledUnit{};
}

void AccessUnitAssembler::drop_picture() {
  picture_open_ = false;
  picture_ = AssembledUnit{};
}

void AccessUnitAssembler::peek_next(std::span<const std::uint8_t> unit_start, std::vector<AssemblyEvent>& out) {
  if (!picture_open_ || unit_start.empty()) return;
  const std::uint8_t type = type_of(unit_start);
  if (opens_access_unit(type)) return close_picture(out);
  if (type == kSlice || type == kIdrSlice)
    if (const auto first = first_mb_in_slice(unit_start); first && *first == 0) close_picture(out);
}

void AccessUnitAssembler::push(std::span<const std::uint8_t> unit, std::vector<AssemblyEvent>& out) {
  const std::uint8_t type = type_of(unit);
  if (unit.empty()) return;
  if (opens_access_unit(type)) close_picture(out);
  switch (type) {
    case kSps: {
      keep_pending(unit);
      auto format = read_stream_format(unit);
      if (auto* shown = std::get_if<StreamFormat>(&format)) {
        format_seen_ = true;
        out.emplace_back(*shown);
      } else if (auto* refused = std::get_if<UnsupportedFormat>(&format)) {
        format_seen_ = false;
        out.emplace_back(std::move(*refused));
      }
      return;
    }
    case kSei:
    case kPps:
      keep_pending(unit);
      return;
    case kSlice:
    case kIdrSlice:
      break;
    default:
      return;  // delimiters, ends, data partitions, filler, reserved: never decoded here
  }
  if (!format_seen_) return;
  const auto first = first_mb_in_slice(unit);
  if (!first) return;
  if (*first == 0) {
    close_picture(out);
    picture_open_ = true;
    for (const auto& waiting : pending_) append_unit(picture_.bytes, waiting);
    pending_.clear();
    pending_bytes_ = 0;
  } else if (!picture_open_) {
    return;  // the rest of a picture whose beginning never came
  }
  append_unit(picture_.bytes, unit);
  picture_.is_key = picture_.is_key || type == kIdrSlice;
  picture_.is_reference = picture_.is_reference || (unit[0] & 0x60) != 0;
}

}  // namespace corvix::viewer::stream
