// The agent's H.264 test decoder: checks the agent's own encoder by decoding
// its packets back to NV12 byte strings. Not used while streaming. Prints its
// messages on the standard output.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "media/h264_decoder.h"

namespace quenlo::decode {

// One decoded picture: the luma plane, then the interleaved chroma plane,
// rows without padding.
using DecodedBytes = std::vector<std::uint8_t>;

class H264TestDecoder {
 public:
  // Opens the decoder for pictures of this size, listing it on `out`.
  static zembrik::Result<H264TestDecoder> open(std::uint32_t width, std::uint32_t height, std::ostream& out);

  // Feeds one packet; the pictures it gave back, none while the decoder needs
  // more input. The time stamp and duration are in 100 ns units.
  zembrik::Result<std::vector<DecodedBytes>> decode(std::span<const std::uint8_t> packet, std::int64_t time_stamp,
                                                    std::int64_t duration);

  // Every picture still held, after the end of the stream.
  zembrik::Result<std::vector<DecodedBytes>> drain();

  const std::string& name() const { return name_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  H264TestDecoder(zembrik::media::H264Decoder decoder, std::string name, std::uint32_t width, std::uint32_t height)
      : decoder_(std::move(decoder)), name_(std::move(name)), width_(width), height_(height) {}

  zembrik::media::H264Decoder decoder_;
  std::string name_;
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace quenlo::decode
