#include "core/launch_args.h"

#include <charconv>
#include <string>

namespace corvix {

Result<LaunchArgs> parse_launch_args(std::span<const std::string_view> args) {
  LaunchArgs launch;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--serve") {
      launch.serve = true;
    } else if (args[i] == "--port") {
      if (i + 1 == args.size()) return Error{"--port needs a number"};
      const std::string_view value = args[++i];
      unsigned port = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc{} || end != value.data() + value.size() || port > 65535)
        return Error{"--port: not a port number: " + std::string(value)};
      launch.port = static_cast<std::uint16_t>(port);
    } else {
      return Error{"unknown argument: " + std::string(args[i])};
    }
  }
  if (launch.port && !launch.serve) return Error{"--port belongs to --serve"};
  return launch;
}

}  // namespace corvix
