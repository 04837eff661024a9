// corvix's command line: the desktop window by default, or `--serve [--port N]`
// for the headless host.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/base.h"

namespace corvix {

struct LaunchArgs {
  bool serve = false;
  std::optional<std::uint16_t> port;  // none: the host's stable default; 0: a free port
};

Result<LaunchArgs> parse_launch_args(std::span<const std::string_view> args);

}  // namespace corvix
