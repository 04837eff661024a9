#include "support/stdout_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "support/agent_dir.h"

namespace quenlo::support {

void redirect_stdout_to_log() {
  const auto path = agent_dir() / std::string(kAgentStdoutLog);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  if (::dup2(fd, STDOUT_FILENO) >= 0) ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

}  // namespace quenlo::support
