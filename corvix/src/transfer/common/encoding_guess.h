// A guess at the text encoding of a file from its first bytes: byte order
// marks, UTF-8, UTF-16 without a mark, a binary test, then GBK.
#pragma once

#include <cstddef>
#include <string_view>

#include "transfer/common/records.h"

namespace corvix::transfer {

inline constexpr std::size_t kEncodingSampleBytes = 65536;

// `sample` is the file's first kEncodingSampleBytes bytes or fewer; `cut` says
// the file goes on, so a character split at the sample's end is no fault.
EncodingGuess detect_text_encoding(std::string_view sample, bool cut);

}  // namespace corvix::transfer
