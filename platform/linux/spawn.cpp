#include "platform/spawn.h"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "child_start.h"

namespace platform {

Status spawn_detached(const std::string& program, const std::vector<std::string>& arguments) {
  auto path = detail::find_program(program);
  if (!path) return path.failure();
  const auto pid = detail::start_child({path.value(), arguments, detail::environment_with({}), std::nullopt});
  if (!pid) return pid.failure();
  // The program runs on by itself for as long as it likes; this thread is its
  // one owner and reaps it when it ends.
  std::thread([pid = pid.value()] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace platform
