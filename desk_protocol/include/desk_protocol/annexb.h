// Annex-B access units: NAL units behind 00 00 01 / 00 00 00 01 start codes,
// as H.264 and HEVC encoders write them and the video stream carries them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace desk_protocol {

enum class VideoCodec : std::uint8_t { h264 = 0, hevc = 1 };

// An H.264 access unit delimiter (type 9, any primary picture type). The agent
// writes one behind every access unit it sends, so its start code follows the
// picture's last slice at once: the viewer knows the picture is complete on
// arrival instead of a picture later, when the next one begins.
inline constexpr std::array<std::uint8_t, 6> kH264ClosingDelimiter{0, 0, 0, 1, 0x09, 0xf0};

// One NAL unit of an access unit: its bytes from the header on, without the
// start code, and with trailing zero bytes (the next start code's lead) cut.
struct NalUnit {
  std::span<const std::uint8_t> bytes;
  // The NAL unit type from the header: 5 bits for H.264, 6 bits for HEVC.
  std::uint8_t type = 0;
};

// The NAL units of an Annex-B byte run in order. Bytes before the first start
// code are not a NAL unit and are skipped; an empty unit (two start codes in a
// row) is left out.
std::vector<NalUnit> split_nal_units(std::span<const std::uint8_t> access_unit, VideoCodec codec);

// The type of a NAL unit whose header begins `unit`; 0 for an empty unit.
std::uint8_t nal_unit_type(std::span<const std::uint8_t> unit, VideoCodec codec);

// Whether the NAL unit type starts a picture that needs no earlier one: IDR
// for H.264 (5); IDR_W_RADL, IDR_N_LP and CRA for HEVC (19, 20, 21), BLA
// (16..18) too.
bool is_random_access_type(std::uint8_t type, VideoCodec codec);

// Whether the access unit holds a random-access picture: a decoder can start
// on it.
bool is_keyframe(std::span<const std::uint8_t> access_unit, VideoCodec codec);

// Whether the bytes begin with a start code (three or four bytes).
bool starts_with_start_code(std::span<const std::uint8_t> bytes);

}  // namespace desk_protocol
