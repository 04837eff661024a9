// The text encoding of a tab's control channel and listings, chosen by its
// label: "gbk", "shift-jis", "euc-kr", "latin1" (compared exactly); any other
// label is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace corvix::transfer::ftp {

// Bytes from the server as UTF-8 text. A byte order mark decides over the
// label; malformed sequences become U+FFFD. Never fails.
std::string ftp_decode_text(std::string_view label, std::string_view bytes);

// UTF-8 text as the label's bytes; a character the encoding cannot hold goes
// out as a decimal character reference ("&#NNNN;").
std::string ftp_encode_text(std::string_view label, std::string_view text);

}  // namespace corvix::transfer::ftp
