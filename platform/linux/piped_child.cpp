#include "platform/piped_child.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "child_start.h"

extern char** environ;

namespace platform {

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) < 0) return Error{std::strerror(errno)};
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

std::vector<std::string> environment_without(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view pair(*entry);
    const auto name = pair.substr(0, pair.find('='));
    bool removed = false;
    for (const auto& n : names) removed = removed || name == n;
    if (!removed) out.emplace_back(pair);
  }
  return out;
}

// Whether `who` holds the execute (search) bit on what `info` describes.
bool may_pass(const struct stat& info, const ChildIdentity& who) {
  const mode_t any = S_IXUSR | S_IXGRP | S_IXOTH;
  if (who.uid == 0) return S_ISDIR(info.st_mode) || (info.st_mode & any) != 0;
  if (info.st_uid == who.uid) return (info.st_mode & S_IXUSR) != 0;
  const bool member = info.st_gid == who.gid || std::find(who.groups.begin(), who.groups.end(), info.st_gid) != who.groups.end();
  return (info.st_mode & (member ? S_IXGRP : S_IXOTH)) != 0;
}

}  // namespace

std::optional<std::filesystem::path> first_barrier(const std::filesystem::path& path, const ChildIdentity& who) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::canonical(path, error);
  if (error) return path;
  const std::filesystem::path relative = full.relative_path();
  std::filesystem::path step = full.root_path();
  for (auto part = relative.begin();; ++part) {
    struct stat info {};
    if (::stat(step.c_str(), &info) != 0 || !may_pass(info, who)) return step;
    if (part == relative.end()) return std::nullopt;
    step /= *part;
  }
}

Result<PipedProcess> start_piped(const PipedCommand& command) {
  auto input = make_pipe();
  if (!input) return input.failure();
  Pipe errors;
  if (command.capture_errors) {
    auto made = make_pipe();
    if (!made) return made.failure();
    errors = std::move(made).value();
  } else {
    errors.write = UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!errors.write) return Error{std::strerror(errno)};
  }
  Pipe output;
  if (command.capture_output) {
    auto made = make_pipe();
    if (!made) return made.failure();
    output = std::move(made).value();
  } else {
    output.write = UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!output.write) return Error{std::strerror(errno)};
  }
  detail::ChildImage image{command.program, command.arguments,
                           command.environment ? *command.environment : environment_without(command.removed_variables),
                           command.cwd};
  image.stdio[0] = input.value().read.get();
  image.stdio[1] = output.write.get();
  image.stdio[2] = errors.write.get();
  if (command.identity) image.identity = &*command.identity;
  const auto pid = detail::start_child(image);
  if (!pid) return pid.failure();
  PipedProcess process;
  process.child = std::make_shared<detail::ReapedChild>(pid.value());
  process.pid = pid.value();
  process.input = std::move(input.value().write);
  process.output = std::move(output.read);
  process.errors = std::move(errors.read);
  return process;
}

}  // namespace platform
