#include "input/input_context.h"

#include <thread>

#include "platform/spawn.h"
#include "support/log_line.h"

namespace quenlo::input {

namespace {

std::mutex resolution_lock;
std::function<ResolutionAnswer(std::uint16_t, std::uint16_t)> resolution_handler;

ResolutionAnswer apply_installed_resolution(std::uint16_t width, std::uint16_t height) {
  std::function<ResolutionAnswer(std::uint16_t, std::uint16_t)> handler;
  {
    std::lock_guard lock(resolution_lock);
    handler = resolution_handler;
  }
  if (!handler) return {false, "本进程没有显示模式表"};
  return handler(width, height);
}

}  // namespace

void install_resolution_handler(std::function<ResolutionAnswer(std::uint16_t, std::uint16_t)> handler) {
  std::lock_guard lock(resolution_lock);
  resolution_handler = std::move(handler);
}

InputContext process_input_context(InputSink* sink) {
  static InjectionState state;
  InputContext context;
  context.sink = sink;
  context.requests = &viewer_requests();
  context.liveness = &input_liveness();
  context.state = &state;
  context.map_point = cap::normalized_to_desktop;
  context.apply_resolution = apply_installed_resolution;
  context.start_program = [](const std::vector<std::string>& command) -> zembrik::Status {
    if (command.empty()) return zembrik::Error{"no program"};
    return platform::spawn_detached(command.front(), {command.begin() + 1, command.end()});
  };
  context.programs = SystemActionPrograms::from_environment();
  context.log = [](std::string_view message) { support::log_line(message); };
  context.pause = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  return context;
}

}  // namespace quenlo::input
