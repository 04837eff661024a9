#include "roles/environment_trials.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/log_line.h"

extern char** environ;

namespace quenlo::roles {

namespace {

using support::log_line;
constexpr std::chrono::seconds kTrialWait{10};
constexpr std::chrono::milliseconds kTrialStep{100};
constexpr std::size_t kTrialOutputLimit = 256 * 1024;

// What the child prints until it closes its end, at most kTrialOutputLimit
// bytes (the rest is read and dropped) and only until `given_up` says so.
std::string read_trial_output(int fd, const std::function<bool()>& given_up) {
  std::string out;
  char buffer[4096];
  while (!given_up()) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(kTrialStep.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, std::min(static_cast<std::size_t>(n), kTrialOutputLimit - std::min(out.size(), kTrialOutputLimit)));
  }
  return out;
}

}  // namespace

std::vector<std::string> environment_names() {
  std::vector<std::string> names;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view pair(*entry);
    names.emplace_back(pair.substr(0, pair.find('=')));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::vector<std::string>> trial_block(std::string_view label) {
  if (label == "tiny") return std::vector<std::string>{std::string(kTrialMarker), "SystemRoot=C:\\Windows"};
  if (label == "selfenv") {
    std::vector<std::string> own;
    for (char** entry = environ; entry && *entry; ++entry) own.emplace_back(*entry);
    return own;
  }
  if (label == "empty") return std::vector<std::string>{};
  return std::nullopt;
}

void dump_environment(std::string_view label) {
  const std::vector<std::string> names = environment_names();
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : " ") + name;
  const char* marker = std::getenv("ZEMBRIK_PROTO_ENV");
  const std::string line = "  [" + std::string(label) + "] 标记=" + (marker ? marker : "<不存在>") + " 共 " +
                           std::to_string(names.size()) + " 项 | " + joined + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void run_envdump_trial(const std::filesystem::path& executable, const TrialChild& child,
                       const std::function<bool()>& stop_requested) {
  platform::PipedCommand command;
  command.program = executable.string();
  command.arguments = {"--envdump", child.label};
  command.environment = child.environment;
  command.identity = child.identity;
  command.cwd = "/";
  command.capture_output = true;
  command.capture_errors = false;
  auto started = platform::start_piped(command);
  if (!started) {
    log_line("  [" + child.label + "] 创建失败：" + started.error());
    return;
  }
  started.value().input.reset();
  const auto deadline = std::chrono::steady_clock::now() + kTrialWait;
  const auto given_up = [&] { return stop_requested() || std::chrono::steady_clock::now() >= deadline; };
  const std::string printed = read_trial_output(started.value().output.get(), given_up);
  for (std::size_t start = 0; start < printed.size();) {
    const std::size_t end = std::min(printed.find('\n', start), printed.size());
    if (end > start) log_line(printed.substr(start, end - start));
    start = end + 1;
  }
  while (!started.value().child->wait(kTrialStep)) {
    if (given_up()) break;
  }
}

void run_envplain_trials(const std::filesystem::path& executable) {
  log_line("──── 普通进程（非服务）环境块对照 ────");
  for (const std::string_view label : {"null", "tiny", "selfenv", "empty"}) {
    run_envdump_trial(executable, {std::string(label), trial_block(label), std::nullopt}, [] { return false; });
  }
  log_line("──── 普通进程对照结束 ────");
}

}  // namespace quenlo::roles
