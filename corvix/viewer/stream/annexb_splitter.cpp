#include "stream/annexb_splitter.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace corvix::viewer::stream::detail {
namespace {

bool code_at(const std::uint8_t* p, std::size_t i) { return p[i] == 1 && p[i - 1] == 0 && p[i - 2] == 0; }

#if defined(__x86_64__)
// Lanes where p[i] == 1 and p[i - 1] == p[i - 2] == 0.
inline __m128i codes16(const std::uint8_t* p) {
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i back1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
  const __m128i back2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 2));
  return _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8(1)),
                       _mm_cmpeq_epi8(_mm_or_si128(back1, back2), _mm_setzero_si128()));
}

std::uint64_t mask16(__m128i lanes) { return static_cast<std::uint16_t>(_mm_movemask_epi8(lanes)); }

std::size_t scan_tail(const std::uint8_t* p, std::size_t i, std::size_t end) {
  for (; i + 16 <= end; i += 16)
    if (const std::uint64_t mask = mask16(codes16(p + i))) return i + static_cast<std::size_t>(std::countr_zero(mask));
  for (; i < end; ++i)
    if (code_at(p, i)) return i;
  return end;
}

// Start codes are rare (one a NAL unit), so 64 bytes are tested at a time.
std::size_t scan_sse2(const std::uint8_t* p, std::size_t i, std::size_t end) {
  for (; i + 64 <= end; i += 64) {
    const __m128i a = codes16(p + i), b = codes16(p + i + 16), c = codes16(p + i + 32), d = codes16(p + i + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
    const std::uint64_t mask = mask16(a) | mask16(b) << 16 | mask16(c) << 32 | mask16(d) << 48;
    return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  return scan_tail(p, i, end);
}

__attribute__((target("avx2"))) inline __m256i codes32(const std::uint8_t* p) {
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i back1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
  const __m256i back2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 2));
  return _mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8(1)),
                          _mm256_cmpeq_epi8(_mm256_or_si256(back1, back2), _mm256_setzero_si256()));
}

__attribute__((target("avx2"))) std::size_t scan_avx2(const std::uint8_t* p, std::size_t i, std::size_t end) {
  for (; i + 64 <= end; i += 64) {
    const __m256i a = codes32(p + i), b = codes32(p + i + 32);
    if (_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_or_si256(a, b))) continue;
    const std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(a)) |
                               std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(b))} << 32;
    return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  return scan_tail(p, i, end);
}

using Scan = std::size_t (*)(const std::uint8_t*, std::size_t, std::size_t);

Scan pick_scan() { return __builtin_cpu_supports("avx2") ? scan_avx2 : scan_sse2; }
#endif

}  // namespace

std::size_t find_start_code(const std::uint8_t* p, std::size_t from, std::size_t end) {
#if defined(__x86_64__)
  static const Scan scan = pick_scan();
  return scan(p, from, end);
#else
  std::size_t i = from;
  while (i < end) {
    const auto* one = static_cast<const std::uint8_t*>(std::memchr(p + i, 1, end - i));
    if (!one) return end;
    i = static_cast<std::size_t>(one - p);
    if (code_at(p, i)) return i;
    ++i;
  }
  return end;
#endif
}

}  // namespace corvix::viewer::stream::detail
