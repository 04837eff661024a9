#include "base/byte_scan.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zembrik {

namespace {

bool json_plain(unsigned char byte) { return byte >= 0x20 && byte != '"' && byte != '\\'; }

#if defined(__SSE2__)
constexpr std::size_t kBlock = 16;

__m128i load_block(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// One bit per byte of the block, the first byte in the lowest bit.
unsigned bits_of(__m128i mask) { return static_cast<unsigned>(_mm_movemask_epi8(mask)); }
#endif

}  // namespace

std::size_t ascii_prefix(std::string_view bytes) {
  const char* const data = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + kBlock <= n; i += kBlock)
    if (const unsigned high = bits_of(load_block(data + i))) return i + static_cast<std::size_t>(std::countr_zero(high));
#endif
  while (i < n && static_cast<unsigned char>(data[i]) < 0x80) ++i;
  return i;
}

std::size_t json_plain_prefix(std::string_view bytes) {
  const char* const data = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  for (; i + kBlock <= n; i += kBlock) {
    const __m128i block = load_block(data + i);
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, last_control), block);  // unsigned <= 0x1F
    const __m128i special =
        _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
    if (const unsigned found = bits_of(special)) return i + static_cast<std::size_t>(std::countr_zero(found));
  }
#endif
  while (i < n && json_plain(static_cast<unsigned char>(data[i]))) ++i;
  return i;
}

std::uint64_t utf16_length(std::string_view utf8) {
  const char* const data = utf8.data();
  const std::size_t n = utf8.size();
  std::uint64_t units = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i below_lead = _mm_set1_epi8(static_cast<char>(0xC0));  // signed: 0x80..0xBF are below it
  const __m128i four_byte_lead = _mm_set1_epi8(static_cast<char>(0xF0));
  for (; i + kBlock <= n; i += kBlock) {
    const __m128i block = load_block(data + i);
    units += kBlock;
    if (bits_of(block) == 0) continue;
    const unsigned continuations = bits_of(_mm_cmplt_epi8(block, below_lead));
    const unsigned beyond_bmp = bits_of(_mm_cmpeq_epi8(_mm_max_epu8(block, four_byte_lead), block));  // unsigned >= 0xF0
    units -= static_cast<std::uint64_t>(std::popcount(continuations));
    units += static_cast<std::uint64_t>(std::popcount(beyond_bmp));
  }
#endif
  for (; i < n; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

}  // namespace zembrik
