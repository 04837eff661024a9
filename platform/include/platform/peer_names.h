// Names that a server or peer sends for entries of a folder: one that could
// leave the folder the user chose ("", ".", "..", or holding "/", "\" or NUL)
// or that holds another control character (C0, DEL) is refused.
#pragma once

#include <string_view>

namespace platform {

bool is_safe_peer_name(std::string_view name);

}  // namespace platform
