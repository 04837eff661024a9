#include "desk/hosting/agent_copy.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "base/log.h"
#include "desk/log_target.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/unique_fd.h"

namespace corvix::desk {

namespace {

constexpr std::size_t kChunk = 1 << 16;

std::string system_error() { return std::strerror(errno); }

Result<std::string> descriptor_sha256(int fd) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return Error{"sha256 unavailable"};
  std::array<char, kChunk> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{system_error()};
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) out += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
  return out;
}

Result<platform::UniqueFd> open_regular(const std::filesystem::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return Error{system_error()};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Error{system_error()};
  if (!S_ISREG(info.st_mode)) return Error{std::string(platform::kNotRegular)};
  return fd;
}

Status copy_all(int from, int to) {
  std::array<char, kChunk> buffer;
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{system_error()};
    if (n == 0) return {};
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return Error{system_error()};
      done += w;
    }
  }
}

std::string random_suffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string out;
  for (int i = 0; i < 12; ++i) out += kLetters[device() % (sizeof kLetters - 1)];
  return out;
}

}  // namespace

bool regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

Result<std::string> file_sha256(const std::filesystem::path& path) {
  auto fd = open_regular(path);
  if (!fd) return fd.failure();
  return descriptor_sha256(fd.value().get());
}

Status write_agent_copy(const std::filesystem::path& source, const std::filesystem::path& target, unsigned mode) {
  const auto wanted = file_sha256(source);
  if (!wanted) return Error{"read " + source.string() + " failed: " + wanted.error()};
  if (const auto current = file_sha256(target); current && current.value() == wanted.value()) {
    if (::chmod(target.c_str(), mode) != 0) return Error{"chmod " + target.string() + " failed: " + system_error()};
    return {};
  } else if (current) {
    log::warn(kLog, "[desk] app-data " + target.string() + " is stale, re-extracting embedded copy");
  }
  const auto folder = target.parent_path();
  if (const Status made = platform::make_private_dir(folder); !made)
    return Error{"create bin dir failed: " + made.error()};
  const auto temporary = folder / (target.filename().string() + ".tmp-" + random_suffix());
  auto from = open_regular(source);
  if (!from) return Error{"extract " + std::string(kAgentName) + " failed: " + from.error()};
  {
    platform::UniqueFd to(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!to) return Error{"extract " + std::string(kAgentName) + " failed: " + system_error()};
    Status written = copy_all(from.value().get(), to.get());
    if (written && ::fsync(to.get()) != 0) written = Error{system_error()};
    if (!written) {
      ::unlink(temporary.c_str());
      return Error{"extract " + std::string(kAgentName) + " failed: " + written.error()};
    }
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string why = system_error();
    ::unlink(temporary.c_str());
    return Error{"replace " + std::string(kAgentName) + " failed: " + why};
  }
  if (platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) ::fsync(dir.get());
  const auto landed = file_sha256(target);
  if (!landed || landed.value() != wanted.value()) {
    ::unlink(target.c_str());
    return Error{"replace " + std::string(kAgentName) + " failed: the written copy does not match"};
  }
  log::info(kLog, "[desk] extracted embedded " + target.filename().string() + " to " + target.string());
  return {};
}

Status write_agent_companions(const std::filesystem::path& from, const std::filesystem::path& bin) {
  for (const char* name : kAgentCompanions) {
    if (!regular_file(from / name)) continue;
    if (Status copied = write_agent_copy(from / name, bin / name, 0600); !copied) return copied;
  }
  return {};
}

Result<std::filesystem::path> choose_agent(const std::filesystem::path& bin) {
  if (const char* named = std::getenv(kAgentPathVariable); named && *named) {
    if (regular_file(named)) return std::filesystem::path(named);
    return Error{std::string(kAgentPathVariable) + " 指向的文件不存在：" + named};
  }
  const auto own = platform::executable_dir();
  if (!own) return Error{std::string(kAgentName) + " not found (searched: " + own.error() + ")"};
  const auto carried = own.value() / kAgentName;
  if (!regular_file(carried))
    return Error{std::string(kAgentName) + " not found (searched: " + carried.string() + ")"};
  const auto target = bin / kAgentName;
  if (const Status copied = write_agent_copy(carried, target); !copied) return copied.failure();
  if (const Status beside = write_agent_companions(own.value(), bin); !beside) return beside.failure();
  if (!regular_file(bin / kAgentCompanions[0]))
    log::warn(kLog, "[desk] " + (bin / kAgentCompanions[0]).string() +
                        " 不存在（安装目录里也没有）→ 采集进程的画面只能走明文 TCP");
  return target;
}

}  // namespace corvix::desk
