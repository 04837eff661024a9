#include "stream/access_unit_assembler.h"

#include <algorithm>
#include <cstring>

#include "media/h264_sps.h"
#include "stream/annexb_splitter.h"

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

void AccessUnitAssembler::begin_unit() {
  route_ = Route::head;
  head_size_ = 0;
}

void AccessUnitAssembler::unit_bytes(std::span<const std::uint8_t> bytes) { take(bytes.data(), bytes.size()); }

void AccessUnitAssembler::unit_zeros(std::size_t count) { take(nullptr, count); }

void AccessUnitAssembler::take(const std::uint8_t* bytes, std::size_t count) {
  if (route_ == Route::head) {
    const std::size_t taken = std::min(count, kHeadBytes - head_size_);
    if (bytes) {
      std::memcpy(head_ + head_size_, bytes, taken);
      bytes += taken;
    } else {
      std::memset(head_ + head_size_, 0, taken);
    }
    head_size_ += taken;
    count -= taken;
    if (!route_unit(false)) return;
  }
  if (count == 0) return;
  if (route_ == Route::picture && picture_.bytes.size() + count > kMaxPictureBytes) {
    // Slices without end: the picture goes; the next one starts afresh.
    drop_unit();
    picture_open_ = false;
    picture_.bytes.clear();
    return;
  }
  std::vector<std::uint8_t>* to = route_ == Route::picture ? &picture_.bytes : route_ == Route::pending ? &pending_ : nullptr;
  if (!to) return;
  if (bytes)
    to->insert(to->end(), bytes, bytes + count);
  else
    to->resize(to->size() + count);
}

// Decides where the unit goes from its beginning in head_; false while that
// needs more of it. `whole`: head_ holds the whole unit.
bool AccessUnitAssembler::route_unit(bool whole) {
  const bool enough = whole || head_size_ == kHeadBytes;
  if (head_size_ == 0) {
    if (!enough) return false;
    route_ = Route::none;  // an empty unit
    return true;
  }
  const std::uint8_t type = type_of({head_, head_size_});
  unit_type_ = type;
  route_ = Route::none;
  if (opens_access_unit(type)) {
    close_picture();
    if (type == kSps || type == kSei || type == kPps) {
      unit_at_ = pending_.size();
      write_head(pending_);
      route_ = Route::pending;
    }
    return true;  // delimiters and ends are never decoded here
  }
  // Data partitions, filler, reserved types: dropped; so are slices before a
  // format the viewer can show.
  if ((type != kSlice && type != kIdrSlice) || !format_seen_) return true;
  const auto first = first_mb_in_slice({head_, head_size_});
  if (!first) {
    if (enough) return true;
    route_ = Route::head;
    return false;
  }
  if (*first == 0) {
    close_picture();
    open_picture(type);
  } else if (!picture_open_) {
    return true;  // the rest of a picture whose beginning never came
  }
  unit_at_ = picture_.bytes.size();
  write_head(picture_.bytes);
  picture_.is_key = picture_.is_key || type == kIdrSlice;
  picture_.is_reference = picture_.is_reference || (head_[0] & 0x60) != 0;
  route_ = Route::picture;
  return true;
}

void AccessUnitAssembler::write_head(std::vector<std::uint8_t>& to) {
  to.insert(to.end(), std::begin(kStartCode), std::end(kStartCode));
  to.insert(to.end(), head_, head_ + head_size_);
}

void AccessUnitAssembler::recycle(std::vector<std::uint8_t> bytes) {
  if (spare_.size() >= kSparePictures || bytes.capacity() > kMaxPictureBytes) return;
  bytes.clear();
  spare_.push_back(std::move(bytes));
}

void AccessUnitAssembler::open_picture(std::uint8_t type) {
  // Room for a picture like the last of its kind, so it is not moved while
  // it grows.
  const std::size_t like = type == kIdrSlice ? last_key_size_ : last_size_;
  const std::size_t room = std::min(kMaxPictureBytes, pending_.size() + like + like / 8 + 4096);
  if (picture_.bytes.capacity() < room && !spare_.empty()) {
    // The smallest spare with that room, else the roomiest.
    const auto better = [room](const auto& a, const auto& b) {
      const bool a_fits = a.capacity() >= room, b_fits = b.capacity() >= room;
      if (a_fits != b_fits) return a_fits;
      return a_fits ? a.capacity() < b.capacity() : a.capacity() > b.capacity();
    };
    auto best = std::min_element(spare_.begin(), spare_.end(), better);
    if (best->capacity() > picture_.bytes.capacity()) {
      std::swap(picture_.bytes, *best);
      if (best->capacity() == 0) spare_.erase(best);
    }
  }
  picture_.bytes.clear();
  picture_.is_key = false;
  picture_.is_reference = false;
  picture_.bytes.reserve(room);
  picture_.bytes.insert(picture_.bytes.end(), pending_.begin(), pending_.end());
  picture_open_ = true;
  opened_picture_ = true;
}

void AccessUnitAssembler::end_unit() {
  if (route_ == Route::head) route_unit(true);
  if (route_ == Route::picture && opened_picture_) {
    // The parameter sets went into the picture; they are let go only now
    // that its first slice is whole.
    pending_.clear();
    pending_sizes_.clear();
    pending_unit_bytes_ = 0;
    opened_picture_ = false;
  } else if (route_ == Route::pending) {
    finish_pending();
  }
  route_ = Route::none;
}

void AccessUnitAssembler::drop_unit() {
  if (route_ == Route::picture) {
    if (opened_picture_) {
      picture_open_ = false;
      picture_.bytes.clear();
      opened_picture_ = false;
    } else {
      picture_.bytes.resize(unit_at_);
    }
  } else if (route_ == Route::pending) {
    pending_.resize(unit_at_);
  }
  route_ = Route::none;
}

void AccessUnitAssembler::finish_pending() {
  const std::size_t size = pending_.size() - unit_at_ - sizeof kStartCode;
  pending_sizes_.push_back(size);
  pending_unit_bytes_ += size;
  std::size_t dropped = 0, dropped_bytes = 0;
  while (pending_sizes_.size() - dropped > kMaxPendingUnits ||
         (pending_unit_bytes_ > kMaxPendingBytes && pending_sizes_.size() - dropped > 1)) {
    pending_unit_bytes_ -= pending_sizes_[dropped];
    dropped_bytes += pending_sizes_[dropped] + sizeof kStartCode;
    ++dropped;
  }
  if (dropped > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(dropped_bytes));
    pending_sizes_.erase(pending_sizes_.begin(), pending_sizes_.begin() + static_cast<std::ptrdiff_t>(dropped));
  }
  if (unit_type_ != kSps) return;
  auto format = read_stream_format(std::span<const std::uint8_t>(pending_).subspan(pending_.size() - size));
  if (auto* shown = std::get_if<StreamFormat>(&format)) {
    format_seen_ = true;
    events_.emplace_back(*shown);
  } else if (auto* refused = std::get_if<UnsupportedFormat>(&format)) {
    format_seen_ = false;
    events_.emplace_back(std::move(*refused));
  }
}

void AccessUnitAssembler::close_picture() {
  if (!picture_open_) return;
  picture_open_ = false;
  if (route_ == Route::picture) route_ = Route::none;  // called between units only; nothing more goes in
  (picture_.is_key ? last_key_size_ : last_size_) = picture_.bytes.size();
  events_.emplace_back(std::move(picture_));
  picture_ = AssembledUnit{};
}

void AccessUnitAssembler::drop_picture() {
  drop_unit();
  picture_open_ = false;
  picture_.bytes.clear();
}

}  // namespace corvix::viewer::stream
