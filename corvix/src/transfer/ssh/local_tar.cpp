#include "transfer/ssh/local_tar.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/unicode_text.h"
#include "platform/piped_child.h"
#include "transfer/common/local_files.h"

namespace corvix::transfer {

namespace {

constexpr const char* kTarProgram = "/usr/bin/tar";
constexpr std::size_t kErrorsLimit = 64 * 1024;
constexpr std::size_t kPiece = 256 * 1024;

std::string with_errors(const std::string& failure, const std::string& errors, int status) {
  const std::string text = decode_utf8_lossy(errors);
  return failure + (trim_white_space(text).empty() ? "exit status " + std::to_string(status) : text);
}

}  // namespace

Status run_local_tar(const std::vector<std::string>& arguments, const std::string& failure,
                     const std::function<Status(std::string_view)>& output, const LocalTarLimits& limits) {
  auto started = platform::start_piped({kTarProgram, arguments, {}, static_cast<bool>(output)});
  if (!started) return started.failure().with_context("Failed to run local tar");
  platform::PipedProcess& process = started.value();
  process.input.reset();
  std::string errors;
  std::string piece(kPiece, '\0');
  // Both streams are read until they end, so tar never waits on a full pipe.
  while (process.output || process.errors) {
    pollfd fds[2]{{process.output.get(), POLLIN, 0}, {process.errors.get(), POLLIN, 0}};
    const int n = ::poll(fds, 2, static_cast<int>(limits.idle.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      process.child->kill();
      return Error{failure + (n == 0 ? "no progress for " + std::to_string(limits.idle.count() / 1000) + "s"
                                     : std::string(std::strerror(errno)))};
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      platform::UniqueFd& fd = i == 0 ? process.output : process.errors;
      auto read = read_local(fd.get(), piece.data(), piece.size());
      if (!read || read.value() == 0) {
        fd.reset();
        continue;
      }
      const std::string_view bytes(piece.data(), read.value());
      if (i == 1) {
        errors.append(bytes.substr(0, kErrorsLimit - std::min(kErrorsLimit, errors.size())));
      } else if (auto handed = output(bytes); !handed) {
        process.child->kill();
        return handed;
      }
    }
  }
  const auto status = process.child->wait(limits.exit);
  if (!status) {
    process.child->kill();
    return Error{failure + "it did not end within " + std::to_string(limits.exit.count() / 1000) + "s"};
  }
  if (*status != 0) return Error{with_errors(failure, errors, *status)};
  return {};
}

Result<PrivateFolder> PrivateFolder::create(const std::filesystem::path& folder, const std::string& prefix) {
  std::string pattern = (folder / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return Error{std::strerror(errno)};
  return PrivateFolder(pattern);
}

PrivateFolder::~PrivateFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

Status write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Error{std::strerror(errno)};
  return write_local(fd.get(), bytes);
}

}  // namespace corvix::transfer
