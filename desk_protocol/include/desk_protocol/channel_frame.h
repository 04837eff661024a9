// The frame envelope of the clip and file channels, in both directions:
// "ZKC1", a type byte, a reserved byte, the payload length (u32 little-endian)
// and the payload. The reader takes frames out of a growing receive buffer,
// skips garbage, bounds every length and recognises the relay's refusal line
// that may stand before the first frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace desk_protocol {

inline constexpr std::uint8_t kChannelFrameMagic[4] = {'Z', 'K', 'C', '1'};
inline constexpr std::size_t kChannelFrameHeaderSize = 10;
// The largest payload a reader accepts; exactly this much is accepted.
inline constexpr std::uint32_t kMaxChannelFramePayload = 8 * 1024 * 1024;
// The longest refusal line looked for: a first line that starts with "-" and
// runs on longer without a line feed is not a refusal but garbage.
inline constexpr std::size_t kMaxRefusalLine = 1024;

struct ChannelFrame {
  std::uint8_t type = 0;
  std::vector<std::uint8_t> payload;
  bool operator==(const ChannelFrame&) const = default;
};

// The relay turned the channel down: its first line, decoded as UTF-8 with
// invalid sequences replaced and trimmed of white space.
struct RelayRefusal {
  std::string text;
  bool operator==(const RelayRefusal&) const = default;
};

struct NeedMoreBytes {
  bool operator==(const NeedMoreBytes&) const = default;
};

using TakenFrame = std::variant<NeedMoreBytes, ChannelFrame, RelayRefusal>;

using ChannelFrameHeader = std::array<std::uint8_t, kChannelFrameHeaderSize>;

// The header of a frame whose payload is `payload_size` bytes, for a writer
// that sends the payload from where it lies. A payload above the bound is
// refused: every reader would drop such a frame.
zembrik::Result<ChannelFrameHeader> channel_frame_header(std::uint8_t type, std::size_t payload_size);

// The frame's bytes, header and payload; refused as the header is.
zembrik::Result<std::vector<std::uint8_t>> encode_channel_frame(std::uint8_t type,
                                                                std::span<const std::uint8_t> payload);

// The receive state of one connection, owned by its reader. Append what a read
// delivered, then call take() until it answers NeedMoreBytes.
class ChannelReceiveBuffer {
 public:
  // Where the relay's refusal comes as a message of its own (WebSocket), no
  // refusal line is looked for in the bytes.
  enum class RefusalLine { looked_for, not_looked_for };
  explicit ChannelReceiveBuffer(RefusalLine refusal = RefusalLine::looked_for)
      : refusal_ruled_out_(refusal == RefusalLine::not_looked_for) {}

  void append(std::span<const std::uint8_t> bytes);
  // At most one frame per call. A refusal leaves the buffer as it was, so a
  // further call gives the same refusal.
  TakenFrame take();
  // Bytes held and not yet taken.
  std::size_t buffered() const { return bytes_.size() - start_; }

 private:
  std::span<const std::uint8_t> held() const;
  void drop_front(std::size_t count);

  std::vector<std::uint8_t> bytes_;
  std::size_t start_ = 0;  // bytes before it are already taken
  bool refusal_ruled_out_ = false;
};

}  // namespace desk_protocol
