// What the DeskAgent and the desk host are started with: their own records,
// which the command line fills.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quenlo::roles {

inline constexpr std::uint32_t kNoSession = 0xFFFFFFFF;
inline constexpr std::uint64_t kDefaultHostSeconds = 3600;

struct DeskAgentOptions {
  std::uint32_t session = kNoSession;
  std::uint64_t hang_seconds = 0;
  std::uint64_t freeze_seconds = 0;
  std::string token;
};

struct DeskHostOptions {
  std::string relay;
  std::string room;
  std::string token;
  std::uint64_t session_seconds = kDefaultHostSeconds;
  std::optional<std::string> ready_file;
  std::uint32_t quality_cap = 0;
};

}  // namespace quenlo::roles
