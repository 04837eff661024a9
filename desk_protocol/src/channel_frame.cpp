#include "desk_protocol/channel_frame.h"

#include <algorithm>
#include <string_view>

#include "base/unicode_text.h"

namespace desk_protocol {

namespace {

std::uint32_t read_u32_le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

zembrik::Result<ChannelFrameHeader> channel_frame_header(std::uint8_t type, std::size_t payload_size) {
  if (payload_size > kMaxChannelFramePayload)
    return zembrik::Error{"frame payload of " + std::to_string(payload_size) + " bytes is above the limit of " +
                              std::to_string(kMaxChannelFramePayload),
                          zembrik::ErrorKind::own_side};
  const auto length = static_cast<std::uint32_t>(payload_size);
  ChannelFrameHeader header{};
  std::copy(std::begin(kChannelFrameMagic), std::end(kChannelFrameMagic), header.begin());
  header[4] = type;
  header[5] = 0;
  for (int shift = 0, at = 6; shift < 32; shift += 8, ++at) header[at] = static_cast<std::uint8_t>(length >> shift);
  return header;
}

zembrik::Result<std::vector<std::uint8_t>> encode_channel_frame(std::uint8_t type,
                                                                std::span<const std::uint8_t> payload) {
  auto header = channel_frame_header(type, payload.size());
  if (!header) return std::move(header).failure();
  std::vector<std::uint8_t> frame;
  frame.reserve(kChannelFrameHeaderSize + payload.size());
  frame.insert(frame.end(), header.value().begin(), header.value().end());
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

void ChannelReceiveBuffer::append(std::span<const std::uint8_t> bytes) {
  // Taken bytes are given back before the buffer grows, so it never holds
  // much more than one frame and one read.
  if (start_ > 0 && (start_ >= bytes_.size() / 2 || bytes_.size() + bytes.size() > bytes_.capacity())) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> ChannelReceiveBuffer::held() const {
  return std::span<const std::uint8_t>(bytes_).subspan(start_);
}

void ChannelReceiveBuffer::drop_front(std::size_t count) {
  start_ += count;
  if (start_ == bytes_.size()) {
    bytes_.clear();
    start_ = 0;
  }
}

TakenFrame ChannelReceiveBuffer::take() {
  if (!refusal_ruled_out_) {
    const auto bytes = held();
    if (bytes.empty()) return NeedMoreBytes{};
    if (bytes[0] != '-') {
      refusal_ruled_out_ = true;
    } else {
      const std::size_t look = std::min(bytes.size(), kMaxRefusalLine + 1);
      const auto line_end = std::find(bytes.begin() + 1, bytes.begin() + static_cast<std::ptrdiff_t>(look), '\n');
      if (line_end != bytes.begin() + static_cast<std::ptrdiff_t>(look)) {
        const std::string_view line(reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<std::size_t>(line_end - bytes.begin()));
        return RelayRefusal{std::string(zembrik::trim_white_space(zembrik::decode_utf8_lossy(line)))};
      }
      if (bytes.size() <= kMaxRefusalLine) return NeedMoreBytes{};
      refusal_ruled_out_ = true;  // too long for a refusal line: ordinary bytes
    }
  }

  for (;;) {
    auto bytes = held();
    if (bytes.size() >= sizeof kChannelFrameMagic) {
      const auto magic = std::search(bytes.begin(), bytes.end(), std::begin(kChannelFrameMagic),
                                     std::end(kChannelFrameMagic));
      if (magic == bytes.end()) {
        // A magic may be split across two reads: keep its possible first 3 bytes.
        drop_front(bytes.size() - (sizeof kChannelFrameMagic - 1));
        return NeedMoreBytes{};
      }
      drop_front(static_cast<std::size_t>(magic - bytes.begin()));
      bytes = held();
    }
    if (bytes.size() < kChannelFrameHeaderSize) return NeedMoreBytes{};
    const std::uint32_t length = read_u32_le(bytes.data() + 6);
    if (length > kMaxChannelFramePayload) {
      drop_front(sizeof kChannelFrameMagic);  // search on behind the magic
      continue;
    }
    if (bytes.size() < kChannelFrameHeaderSize + length) return NeedMoreBytes{};
    ChannelFrame frame;
    frame.type = bytes[4];
    const auto payload = bytes.subspan(kChannelFrameHeaderSize, length);
    frame.payload.assign(payload.begin(), payload.end());
    drop_front(kChannelFrameHeaderSize + length);
    return frame;
  }
}

}  // namespace desk_protocol
