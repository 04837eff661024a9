#include "window/input_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace corvix::viewer {

zembrik::Status start_input_log(std::shared_ptr<InputQueue> queue, const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return zembrik::Error{"open " + file.string() + ": " + std::strerror(errno)};
  std::thread([queue = std::move(queue), fd] {
    static constexpr char kHex[] = "0123456789abcdef";
    for (;;) {
      const auto command = queue->pop_for(std::chrono::seconds(1));
      if (!command) {
        if (queue->closed()) break;
        continue;
      }
      std::string line;
      for (const std::uint8_t byte : desk_protocol::encode_input_command(*command)) {
        line += kHex[byte >> 4];
        line += kHex[byte & 0xF];
      }
      line += '\n';
      [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    }
    ::close(fd);
  }).detach();
  return {};
}

}  // namespace corvix::viewer
