// Request headers as they may go on the wire. A CR, LF or NUL in a name or a
// value would end its line early and let the text add lines of its own, so
// such a header is refused before anything is sent.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/base.h"

namespace corvix::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// An invalid_argument error naming the first unusable header (never its
// value): an empty name, a name with ":", or a CR, LF or NUL in either.
Status check_header_fields(const HeaderList& headers);

}  // namespace corvix::net
