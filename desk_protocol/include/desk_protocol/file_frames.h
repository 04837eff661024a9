// The file channel's frame types, the chunk arithmetic both ends share and the
// payloads of Chunk, Ack, Done and Meta.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desk_protocol {

enum class FileFrameType : std::uint8_t {
  request = 1,
  listing = 2,
  meta = 3,
  chunk = 4,
  ack = 5,
  done = 6,
  error = 7,
};

inline constexpr std::uint64_t kChunkSize = 65536;
inline constexpr std::uint64_t kLargestFile = 2147483648;  // 2 GiB, accepted; one byte more is refused
inline constexpr std::size_t kAckBits = 32;

inline std::uint64_t chunk_count(std::uint64_t size) { return (size + kChunkSize - 1) / kChunkSize; }
// The data length of chunk `index` of a file of `size` bytes (index below the count).
inline std::uint64_t chunk_length(std::uint64_t size, std::uint64_t index) {
  const std::uint64_t begin = index * kChunkSize;
  return size - begin < kChunkSize ? size - begin : kChunkSize;
}

// Decimal digits with at most one leading "+", at most `highest`.
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t highest = UINT64_MAX);
// A PUT's size field that does not read as a size (missing, empty, signed,
// other characters, overflow) refuses the request with this text.
std::string bad_put_size_text(std::string_view field);
// The text's fields between tabs; one field for a text without a tab.
std::vector<std::string_view> split_tabs(std::string_view text);

void put_u32(std::string& out, std::uint32_t value);
std::uint32_t get_u32(std::string_view bytes);  // the first 4 bytes, little-endian

std::string chunk_payload(std::uint32_t index, std::string_view data);
std::string ack_payload(std::uint32_t base, std::uint32_t bitmap);
std::string done_payload(std::uint32_t id);

struct MetaFields {
  std::string name;
  std::uint64_t size = 0;
  // The sender's transfer id: the receiver's Done names it, so that the sender
  // ends only the transfer that Done is about.
  std::optional<std::uint32_t> id;
};
std::string meta_text(std::uint32_t id, std::string_view name, std::uint64_t size);

enum class MetaParse { not_meta, bad_size };
// "META\t<id>\t<name>\t<size>": not_meta for a payload that is not UTF-8, has
// fewer than four fields or another first field; bad_size when the size is
// not an unsigned 64-bit decimal.
struct MetaResult {
  std::optional<MetaFields> fields;
  MetaParse failure = MetaParse::not_meta;
};
MetaResult parse_meta(std::string_view payload);

}  // namespace desk_protocol
