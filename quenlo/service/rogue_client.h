// The pipe's negative test: plays a client with a token of its own against
// the running service and prints whether the service refuses it.
#pragma once

#include <filesystem>
#include <ostream>
#include <string_view>

namespace quenlo::service {

void rogue_pipe_test(const std::filesystem::path& folder, std::string_view token, std::ostream& out);

}  // namespace quenlo::service
