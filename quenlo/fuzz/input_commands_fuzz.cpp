// Fuzzes the agent's input channel over what a viewer sends: the reader cuts
// and decodes the commands, the stale moves are dropped, and the executor
// runs them against a recording desktop. Whatever the bytes, the pointer only
// goes where the mapping or the desktop allows, a wheel command turns a
// bounded number of steps, keys are the table's, and what reaches the session
// loop is a value it knows.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "input/input_executor.h"
#include "input/input_liveness.h"

namespace {

using namespace quenlo::input;
using desk_protocol::InputCommand;
using desk_protocol::InputCommandType;

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::int32_t kWidth = 1280;
constexpr std::int32_t kHeight = 900;
constexpr std::int32_t kLeft = 100;  // the mapped output's place on a desktop twice as wide

class BoundedSink final : public InputSink {
 public:
  std::size_t buttons = 0;
  bool move_to(std::int32_t x, std::int32_t y) override {
    check(x >= 0 && x < 2 * kWidth + kLeft && y >= 0 && y < kHeight);
    at_ = {x, y};
    return true;
  }
  bool button(std::uint8_t button, bool) override {
    check(button >= 1 && button <= 5);
    ++buttons;
    return true;
  }
  bool key(std::uint32_t keysym, bool) override {
    check(keysym != 0);
    return true;
  }
  bool key_at(platform::ScanKey key, bool) override {
    check(key.scan_code != 0);
    return true;
  }
  std::optional<std::pair<std::int32_t, std::int32_t>> pointer_position() override { return at_; }
  std::pair<std::int32_t, std::int32_t> desktop_size() override { return {2 * kWidth + kLeft, kHeight}; }

 private:
  std::pair<std::int32_t, std::int32_t> at_{0, 0};
};

}  // namespace

// The first byte says whether the output mapping is installed yet.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool mapped = data[0] & 1;
  BoundedSink sink;
  ViewerRequests requests;
  requests.quality_cap = (data[0] >> 1) % 5;
  InputLiveness liveness;
  InjectionState state;
  InputContext context;
  context.sink = &sink;
  context.requests = &requests;
  context.liveness = &liveness;
  context.state = &state;
  context.map_point = [mapped](std::uint16_t a, std::uint16_t b) -> std::optional<quenlo::cap::MappedPoint> {
    if (!mapped) return std::nullopt;
    const auto x = kLeft + static_cast<std::int32_t>(a * (kWidth - 1) / 65535);
    const auto y = static_cast<std::int32_t>(b * (kHeight - 1) / 65535);
    return quenlo::cap::MappedPoint{x, y, x * 65535 / (2 * kWidth + kLeft), y * 65535 / kHeight};
  };
  context.apply_resolution = [](std::uint16_t, std::uint16_t) { return ResolutionAnswer{false, "refused"}; };
  // Nothing is started: the programs only count.
  std::size_t started = 0;
  context.start_program = [&started](const std::vector<std::string>& command) -> zembrik::Status {
    check(!command.empty() && command[0].starts_with("/fuzz/"));
    ++started;
    return {};
  };
  context.programs = {"/fuzz/loginctl", "/fuzz/systemctl"};
  context.log = [](std::string_view) {};
  context.pause = [](std::chrono::milliseconds) {};

  InputCommandReader reader;
  InputExecutor executor(context, "fuzz");
  // Reads of 8 to 71 bytes, as a stream arrives; each read's first byte picks its length.
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t cut = std::min<std::size_t>(8 + stream[at] % 64, stream.size() - at);
    auto fed = reader.feed(stream.subspan(at, cut));
    at += cut;
    check(reader.buffered() < desk_protocol::kInputCommandSize || fed.refusal);
    if (fed.refusal) break;
    const std::size_t decoded = fed.commands.size();
    drop_stale_commands(fed.commands);
    check(fed.commands.size() <= decoded);
    for (std::size_t i = 0; i + 1 < fed.commands.size(); ++i)
      check(fed.commands[i].type != 1 || fed.commands[i + 1].type != 1);
    for (const InputCommand& command : fed.commands) {
      const std::size_t before = sink.buttons;
      executor.execute(command);
      // A wheel's steps: its delta and a carried rest below one step.
      if (command.type == static_cast<std::uint8_t>(InputCommandType::wheel))
        check(sink.buttons - before <= 2 * (32768 / 120 + 1));
    }
  }
  check(requests.cursor_mode <= 1);
  check(requests.quality_preset <= 4 && requests.quality_preset_pending <= 4);
  check(!requests.quality_capped || requests.quality_preset == requests.quality_cap);
  for (const std::uint32_t area : {requests.display_area.load(), requests.display_area_pending.load()})
    check(area == 0 || ((area >> 16) != 0 && (area & 0xFFFF) != 0));
  check(started <= size / desk_protocol::kInputCommandSize);
  return 0;
}
