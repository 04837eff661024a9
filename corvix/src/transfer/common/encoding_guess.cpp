#include "transfer/common/encoding_guess.h"

#include "base/unicode_text.h"
#include "transfer/common/gbk_text.h"

namespace corvix::transfer {

namespace {

EncodingGuess guess(std::string encoding, std::string confidence, bool binary = false,
                    std::optional<std::string> bom = std::nullopt) {
  return {std::move(encoding), std::move(confidence), binary, std::move(bom)};
}

// The sample without a multi-byte character that the cut split.
std::string_view without_split_tail(std::string_view sample) {
  std::size_t back = 0;
  while (back < 3 && back < sample.size() && (static_cast<unsigned char>(sample[sample.size() - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back >= sample.size()) return sample;
  const auto lead = static_cast<unsigned char>(sample[sample.size() - 1 - back]);
  const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (needed > back + 1) return sample.substr(0, sample.size() - 1 - back);
  return sample;
}

}  // namespace

EncodingGuess detect_text_encoding(std::string_view sample, bool cut) {
  if (sample.starts_with("\xEF\xBB\xBF")) return guess("UTF-8", "certain", false, "UTF-8");
  if (sample.starts_with("\xFF\xFE")) return guess("UTF-16 LE", "certain", false, "UTF-16 LE");
  if (sample.starts_with("\xFE\xFF")) return guess("UTF-16 BE", "certain", false, "UTF-16 BE");
  // Valid UTF-8 wins, NUL bytes included: UTF-16 of ASCII text reads as UTF-8.
  if (zembrik::is_utf8(cut ? without_split_tail(sample) : sample)) return guess("UTF-8", "high");
  if (sample.size() >= 8) {
    const std::size_t pairs = sample.size() / 2;
    std::size_t even = 0;
    std::size_t odd = 0;
    for (std::size_t i = 0; i < pairs * 2; i += 2) {
      even += sample[i] == '\0';
      odd += sample[i + 1] == '\0';
    }
    if (even * 100 / pairs > 25) return guess("UTF-16 BE", "probable");
    if (odd * 100 / pairs > 25) return guess("UTF-16 LE", "probable");
  }
  std::size_t controls = 0;
  bool zero = false;
  for (unsigned char c : sample) {
    zero |= c == 0;
    controls += c <= 8 || (c >= 14 && c <= 31);
  }
  if (zero || static_cast<float>(controls) / static_cast<float>(sample.size()) > 0.08f)
    return guess("Binary / unknown", "high", true);
  if (is_gbk(sample)) return guess("GBK / Windows-936", "probable");
  return guess("Unknown non-UTF-8", "low");
}

}  // namespace corvix::transfer
