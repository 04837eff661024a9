// The agent's end of the input channel: cuts the viewer's byte stream into
// 8-byte commands, resynchronising on the sync byte, recognises the relay's
// refusal, and executes each command on the desktop or as a request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desk_protocol/input_command.h"
#include "input/input_context.h"

namespace quenlo::input {

// A refusal line is looked for only this far into the stream.
inline constexpr std::size_t kRefusalLineEnd = 128;
// As much as one read takes: what a flood has queued arrives in few reads,
// whose stale moves are dropped together.
inline constexpr std::size_t kInputReadSize = 256 * 1024;

class InputCommandReader {
 public:
  struct Fed {
    std::vector<desk_protocol::InputCommand> commands;
    std::optional<std::string> refusal;  // the relay's "-ERR" line, trimmed
  };
  Fed feed(std::span<const std::uint8_t> bytes);
  std::size_t buffered() const { return buffer_.size(); }

 private:
  std::vector<std::uint8_t> buffer_;
};

// Drops, from the commands of one read, those that a later one makes stale,
// so that a flood costs as little as what it leaves behind: a move that a
// later move follows with nothing between that acts on the desktop (a click,
// a key, a wheel turn, Super+D); a request of the viewer that a later one of
// its type replaces; a repeat of a system action or of an unknown type. The
// rest stays in order.
void drop_stale_commands(std::vector<desk_protocol::InputCommand>& commands);

class InputExecutor {
 public:
  InputExecutor(InputContext& context, std::string label);
  void execute(const desk_protocol::InputCommand& command);

 private:
  struct Placed {
    std::int32_t x = -1;
    std::int32_t y = -1;
    bool ok = false;
    const char* where = "";
  };
  void pointer_command(const desk_protocol::InputCommand& command);
  void unknown_type(std::uint8_t type);
  Placed send_mouse_input(std::uint8_t button, bool down, std::uint16_t x, std::uint16_t y);
  bool wheel(std::int16_t delta);
  void check_mapped_move(const cap::MappedPoint& target, std::uint16_t a, std::uint16_t b);

  InputContext& context_;
  std::string label_;
  int wheel_rest_ = 0;  // a high-resolution wheel's part of a step, carried on
};

// Runs until the peer closes, a read fails or the relay refuses; `fd` stays
// open for its owner to close. Only reads.
void execute_input_commands(int fd, const std::string& label, InputContext& context);

}  // namespace quenlo::input
