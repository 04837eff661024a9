// Test pictures and the check of encoded streams by ffprobe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "encode/video_encoder.h"

namespace quenlo::enc::testing {

// A 1280 × 720-style NV12 ramp that moves with `index`.
std::vector<std::uint8_t> moving_ramp(std::uint32_t width, std::uint32_t height, std::uint32_t index);
// NV12 noise: every picture costs many bits.
std::vector<std::uint8_t> noise_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

// The number of video frames ffprobe decodes from a raw stream ("h264" or
// "hevc") of those access units; -1 when ffprobe fails.
int probed_frame_count(const std::vector<Packet>& units, const std::string& format);

}  // namespace quenlo::enc::testing
