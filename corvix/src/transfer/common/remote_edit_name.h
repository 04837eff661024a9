// The local file name of a remote file opened for editing.
#pragma once

#include <string>
#include <string_view>

namespace corvix::transfer {

// A name that is safe as one file or folder name on every platform: reserved
// characters and control characters become "_", dots and blanks at both ends
// go, at most 120 characters; "remote-file" when nothing is left.
std::string remote_edit_file_name(std::string_view text);

}  // namespace corvix::transfer
