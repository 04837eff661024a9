// One POSIX shell word for any text: wrapped in single quotes, each single
// quote inside written as '\'' (an empty text gives '').
#pragma once

#include <string>
#include <string_view>

namespace corvix::ssh {

std::string shell_quote(std::string_view text);

}  // namespace corvix::ssh
