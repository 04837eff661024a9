// The viewer's requests on the file channel: LIST a folder (or the roots),
// GET a file this agent offered, PUT a file into a folder of this machine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "files/file_transfer.h"

namespace quenlo::files {

// One Request frame's text, already checked to be UTF-8; answered with frames
// queued on the channel.
void handle_file_request(std::string_view request, FileChannelShared& channel);

// The Listing text of a folder: the header, its folders, then its other
// entries, each group ordered by lower-cased name. An error text when the
// folder cannot be read or the listing would not fit into `limit` bytes.
zembrik::Result<std::string> folder_listing(std::string_view path, std::size_t limit);

// The largest Listing payload: what a frame reader accepts.
inline constexpr std::size_t kListingLimit = 8388608;

}  // namespace quenlo::files
