#include "desk_protocol/annexb.h"

namespace desk_protocol {

namespace {

// The offset of the first 00 00 01 at or after `from`, or the size.
std::size_t find_start_code(std::span<const std::uint8_t> bytes, std::size_t from) {
  for (std::size_t i = from; i + 3 <= bytes.size(); ++i) {
    if (bytes[i + 2] > 1) {
      i += 2;  // no start code can end before i + 3
      continue;
    }
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) return i;
  }
  return bytes.size();
}

}  // namespace

std::uint8_t nal_unit_type(std::span<const std::uint8_t> unit, VideoCodec codec) {
  if (unit.empty()) return 0;
  if (codec == VideoCodec::h264) return static_cast<std::uint8_t>(unit[0] & 0x1F);
  return static_cast<std::uint8_t>((unit[0] >> 1) & 0x3F);
}

std::vector<NalUnit> split_nal_units(std::span<const std::uint8_t> access_unit, VideoCodec codec) {
  std::vector<NalUnit> units;
  std::size_t code = find_start_code(access_unit, 0);
  while (code < access_unit.size()) {
    const std::size_t begin = code + 3;
    const std::size_t next = find_start_code(access_unit, begin);
    std::size_t end = next;
    while (end > begin && access_unit[end - 1] == 0) --end;  // trailing zeros, a 4-byte code's lead
    if (end > begin) {
      const auto bytes = access_unit.subspan(begin, end - begin);
      units.push_back(NalUnit{bytes, nal_unit_type(bytes, codec)});
    }
    code = next;
  }
  return units;
}

bool is_random_access_type(std::uint8_t type, VideoCodec codec) {
  if (codec == VideoCodec::h264) return type == 5;
  return type >= 16 && type <= 21;
}

bool is_keyframe(std::span<const std::uint8_t> access_unit, VideoCodec codec) {
  for (const NalUnit& unit : split_nal_units(access_unit, codec)) {
    if (is_random_access_type(unit.type, codec)) return true;
  }
  return false;
}

bool starts_with_start_code(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1) return true;
  return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1;
}

}  // namespace desk_protocol
