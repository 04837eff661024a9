// Compiled with -mavx2; called only where the processor has AVX2.
#include <immintrin.h>

#include "convert/nv12_kernels.h"

namespace quenlo::convert::kernels {

namespace {

// A 32-bit lane of two signed 16-bit weights: `low` for the lower half.
__m256i weights(int low, int high) {
  const auto bits = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16) |
                    static_cast<std::uint16_t>(low);
  return _mm256_set1_epi32(static_cast<int>(bits));
}

// Bytes 0 and 2 of every pixel (blue, red) and bytes 1 and 3 (green, alpha),
// each in a 16-bit half of the pixel's 32-bit lane.
struct Channels {
  __m256i blue_red;
  __m256i green_alpha;
};

Channels split(const std::uint8_t* pixels) {
  const __m256i low_bytes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
  return {_mm256_and_si256(p, low_bytes), _mm256_and_si256(_mm256_srli_epi32(p, 8), low_bytes)};
}

// (66 R + 129 G + 25 B + 128) >> 8 per pixel, without the +16.
__m256i luma32(const Channels& c) {
  const __m256i blue_red_weights = weights(25, 66);
  const __m256i green_weight = weights(129, 0);
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(c.blue_red, blue_red_weights),
                                       _mm256_madd_epi16(c.green_alpha, green_weight));
  return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(128)), 8);
}

// Four 8-lane vectors of bytes in 32-bit lanes into 32 bytes in lane order.
__m256i pack_bytes(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i words = _mm256_packs_epi32(a, b);
  const __m256i words2 = _mm256_packs_epi32(c, d);
  const __m256i bytes = _mm256_packus_epi16(words, words2);
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Eight pixels of each row: the four blocks' U and V as 32-bit lanes U0 V0 U1 V1 ...
__m256i chroma32(const Channels& top, const Channels& bottom) {
  // The halves never carry into each other: a sum of four bytes is below 1024.
  __m256i blue_red = _mm256_add_epi32(top.blue_red, bottom.blue_red);
  __m256i green_alpha = _mm256_add_epi32(top.green_alpha, bottom.green_alpha);
  blue_red = _mm256_add_epi32(blue_red, _mm256_srli_epi64(blue_red, 32));
  green_alpha = _mm256_add_epi32(green_alpha, _mm256_srli_epi64(green_alpha, 32));
  // Averages rounded down; the odd 32-bit lanes are left over and ignored.
  blue_red = _mm256_srli_epi16(blue_red, 2);
  green_alpha = _mm256_srli_epi16(green_alpha, 2);
  const __m256i round = _mm256_set1_epi32(128);
  const __m256i u = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(blue_red, weights(112, -38)),
                                        _mm256_madd_epi16(green_alpha, weights(-74, 0))),
                       round),
      8);
  const __m256i v = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(blue_red, weights(-18, 112)),
                                        _mm256_madd_epi16(green_alpha, weights(-94, 0))),
                       round),
      8);
  const __m256i uv = _mm256_blend_epi32(u, _mm256_slli_epi64(v, 32), 0b10101010);
  const __m256i centred = _mm256_add_epi32(uv, round);
  return _mm256_min_epi32(_mm256_max_epi32(centred, _mm256_set1_epi32(16)), _mm256_set1_epi32(240));
}

}  // namespace

void convert_row_pair_avx2(const RowPair& rows) {
  const __m256i sixteen = _mm256_set1_epi8(16);
  std::uint32_t x = 0;
  for (; x + 32 <= rows.width; x += 32) {
    Channels top[4];
    Channels bottom[4];
    for (int k = 0; k < 4; ++k) {
      top[k] = split(rows.top + 4 * (x + 8 * k));
      bottom[k] = split(rows.bottom + 4 * (x + 8 * k));
    }
    const __m256i luma_top = pack_bytes(luma32(top[0]), luma32(top[1]), luma32(top[2]), luma32(top[3]));
    const __m256i luma_bottom =
        pack_bytes(luma32(bottom[0]), luma32(bottom[1]), luma32(bottom[2]), luma32(bottom[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.luma_top + x), _mm256_add_epi8(luma_top, sixteen));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.luma_bottom + x), _mm256_add_epi8(luma_bottom, sixteen));
    const __m256i chroma = pack_bytes(chroma32(top[0], bottom[0]), chroma32(top[1], bottom[1]),
                                      chroma32(top[2], bottom[2]), chroma32(top[3], bottom[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.chroma + x), chroma);
  }
  convert_row_pair_scalar(rows, x);
}

}  // namespace quenlo::convert::kernels
