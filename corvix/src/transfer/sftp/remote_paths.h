// Remote paths and names as the front end and the server see them: a path the
// page sends is turned back into the server's bytes, and a name the server
// sends becomes text that survives the round trip (bytes that are not UTF-8
// included).
#pragma once

#include <string>
#include <string_view>

#include "base/unicode_text.h"

namespace corvix::transfer::sftp {

inline std::string remote_bytes(std::string_view path_text) { return zembrik::bytes_of_escaped_name(path_text); }
inline std::string remote_name_text(std::string_view name) { return zembrik::escaped_name_text(name); }

}  // namespace corvix::transfer::sftp
