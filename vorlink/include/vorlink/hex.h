// Lower-case hexadecimal text of bytes, and back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlink {

using Bytes = std::vector<std::uint8_t>;

// Two lower-case digits per byte, high half first.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// None for an odd length or any character outside 0-9, a-f, A-F.
std::optional<Bytes> hex_decode(std::string_view text);

}  // namespace vorlink
