// corvix takes the base library's names as its own: Result, Error and Status,
// the record engine (record::), logging (log::) and the unicode text helpers.
#pragma once

#include "base/result.h"

namespace zembrik::record {}
namespace zembrik::log {}

namespace corvix {

using namespace zembrik;

}  // namespace corvix
