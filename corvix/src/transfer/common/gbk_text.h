// GBK text as the WHATWG Encoding Standard reads it: its GB18030 decoder, with
// the four-byte sequences and the single byte 0x80 as U+20AC.
#pragma once

#include <string>
#include <string_view>

namespace corvix::transfer {

// The bytes as UTF-8 text; each malformed sequence becomes U+FFFD.
std::string decode_gbk(std::string_view bytes);

// Whether the bytes hold no malformed sequence.
bool is_gbk(std::string_view bytes);

}  // namespace corvix::transfer
