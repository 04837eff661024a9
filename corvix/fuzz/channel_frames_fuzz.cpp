// Fuzzes the clip and file channels' frame reader over what a relay or a peer
// sends. Whatever the bytes, every frame taken is one the encoder could have
// written, a refusal is a bounded line that stays put, and the frames do not
// depend on how the bytes were cut into reads.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>
#include <vector>

#include "desk_protocol/channel_frame.h"

namespace {

namespace dp = desk_protocol;

void check(bool condition) {
  if (!condition) std::abort();
}

// The frames and the refusal that end the stream, taken after each read.
std::vector<dp::TakenFrame> read_all(std::span<const std::uint8_t> bytes, std::size_t read_size,
                                     dp::ChannelReceiveBuffer::RefusalLine refusal) {
  dp::ChannelReceiveBuffer buffer(refusal);
  std::vector<dp::TakenFrame> taken;
  for (std::size_t at = 0; at < bytes.size(); at += read_size) {
    buffer.append(bytes.subspan(at, std::min(read_size, bytes.size() - at)));
    check(buffer.buffered() <= at + read_size);
    for (auto next = buffer.take(); !std::holds_alternative<dp::NeedMoreBytes>(next); next = buffer.take()) {
      if (const auto* frame = std::get_if<dp::ChannelFrame>(&next)) {
        check(frame->payload.size() <= dp::kMaxChannelFramePayload);
        check(dp::encode_channel_frame(frame->type, frame->payload).ok());
      } else {
        const auto& refused = std::get<dp::RelayRefusal>(next);
        check(refusal == dp::ChannelReceiveBuffer::RefusalLine::looked_for);
        check(refused.text.size() <= 3 * dp::kMaxRefusalLine);
        check(std::get<dp::RelayRefusal>(buffer.take()) == refused);  // it stays
        taken.push_back(std::move(next));
        return taken;
      }
      taken.push_back(std::move(next));
    }
  }
  return taken;
}

}  // namespace

// The first byte picks the read size and whether a refusal line is looked for.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t read_size = 1 + (data[0] & 0x3f);
  const auto refusal = data[0] & 0x80 ? dp::ChannelReceiveBuffer::RefusalLine::not_looked_for
                                      : dp::ChannelReceiveBuffer::RefusalLine::looked_for;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  check(read_all(bytes, read_size, refusal) == read_all(bytes, bytes.size() + 1, refusal));
  return 0;
}
