#include "session/input_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace corvix::viewer::session {
namespace {

using Clock = InputBatch::Clock;
const Clock::time_point t0{};

InputCommand move(std::uint16_t x) { return input_command(InputCommandType::mouse_move, x, 0); }
InputCommand key(std::uint16_t code, bool down) { return input_command(InputCommandType::key, code, down ? 1 : 0); }

std::vector<InputCommand> decode(const std::string& message) {
  std::vector<InputCommand> out;
  for (std::size_t at = 0; at + 8 <= message.size(); at += 8)
    out.push_back(desk_protocol::decode_input_command(
        std::span<const std::uint8_t, 8>(reinterpret_cast<const std::uint8_t*>(message.data() + at), 8)));
  return out;
}

TEST(InputBatch, DroppableTypes) {
  for (std::uint8_t type = 0; type < 20; ++type)
    EXPECT_EQ(is_droppable({type, 0, 0, 0}), type == 1 || (type >= 6 && type <= 9)) << int(type);
}

TEST(InputBatch, SixtyFiveMovesKeepTheNewest64) {
  InputBatch batch;
  for (std::uint16_t i = 0; i < 65; ++i) batch.push(move(i), t0);
  auto left = batch.commands();
  ASSERT_EQ(left.size(), 64u);
  EXPECT_EQ(left.front(), move(1));
  EXPECT_EQ(left.back(), move(64));
  // What a connect appends pushes out the oldest remaining moves.
  batch.push(input_command(InputCommandType::cursor_mode, 1), t0);
  batch.push(input_command(InputCommandType::quality_preset, 2), t0);
  left = batch.commands();
  EXPECT_EQ(left.front(), move(3));
  EXPECT_EQ(left[61], move(64));
  EXPECT_EQ(left[62], input_command(InputCommandType::cursor_mode, 1));
  EXPECT_EQ(decode(batch.take_message()), left);
  EXPECT_TRUE(batch.empty());
}

TEST(InputBatch, EvictionOrder) {
  struct Case {
    const char* name;
    std::vector<InputCommand> queued;
    InputCommand pushed;
    InputCommand gone;
  };
  std::vector<InputCommand> keys;
  for (std::uint16_t i = 0; i < 64; ++i) keys.push_back(key(0x41 + i % 20, i % 2 == 0));
  std::vector<InputCommand> keys_and_move = keys;
  keys_and_move[10] = move(7);
  const std::vector<Case> cases = {
      {"a move after 64 keys is removed itself", keys, move(9), move(9)},
      {"a 65th key removes the oldest key", keys, key(0x30, true), keys[0]},
      {"an older move goes before any key", keys_and_move, key(0x30, true), move(7)},
  };
  for (const auto& c : cases) {
    InputBatch batch;
    for (const auto& command : c.queued) batch.push(command, t0);
    batch.push(c.pushed, t0);
    auto left = batch.commands();
    ASSERT_EQ(left.size(), 64u) << c.name;
    auto expected = c.queued;
    expected.push_back(c.pushed);
    expected.erase(std::find(expected.begin(), expected.end(), c.gone));
    EXPECT_EQ(left, expected) << c.name;
  }
}

TEST(InputBatch, KeyUpOfASentKeyDownIsNeverEvicted) {
  InputBatch batch;
  batch.push(key(0x41, true), t0);
  (void)batch.take_message();  // the key-down went out
  batch.push(key(0x41, false), t0);
  for (std::uint16_t i = 0; i < 70; ++i) batch.push(key(0x50, i % 2 == 0), t0);
  const auto left = batch.commands();
  ASSERT_EQ(left.size(), 64u);
  EXPECT_EQ(left.front(), key(0x41, false));
}

TEST(InputBatch, AfterAnOutage) {
  InputBatch batch;
  batch.push(key(0x10, true), t0);  // shift held when the connection broke
  batch.push(input_command(InputCommandType::left_button, 1, 100, 100), t0);
  (void)batch.take_message();
  // During the outage: an old press with its release, a fresh press, a move.
  batch.push(key(0x41, true), t0 + std::chrono::milliseconds(100));
  batch.push(key(0x41, false), t0 + std::chrono::milliseconds(150));
  batch.push(key(0x42, true), t0 + std::chrono::milliseconds(2900));
  batch.push(move(5), t0 + std::chrono::milliseconds(2950));
  batch.reconnected(t0 + std::chrono::seconds(3));
  const std::vector<InputCommand> expected = {
      input_command(InputCommandType::left_button, 0), key(0x10, false), key(0x42, true), move(5)};
  auto left = batch.commands();
  // The releases come first, in any order between themselves.
  ASSERT_EQ(left.size(), expected.size());
  EXPECT_TRUE((left[0] == expected[0] && left[1] == expected[1]) || (left[0] == expected[1] && left[1] == expected[0]));
  EXPECT_EQ(left[2], expected[2]);
  EXPECT_EQ(left[3], expected[3]);
  // Released keys are no longer held: a second outage adds nothing.
  (void)batch.take_message();
  batch.reconnected(t0 + std::chrono::seconds(5));
  ASSERT_EQ(batch.size(), 1u);  // 0x42 is down on the agent now
  EXPECT_EQ(batch.commands()[0], key(0x42, false));
}

TEST(InputBatch, AReleaseAlreadyWaitingIsNotDoubled) {
  InputBatch batch;
  batch.push(key(0x10, true), t0);
  (void)batch.take_message();
  batch.push(key(0x10, false), t0 + std::chrono::milliseconds(10));
  batch.reconnected(t0 + std::chrono::seconds(3));
  EXPECT_EQ(batch.commands(), std::vector<InputCommand>{key(0x10, false)});
}

}  // namespace
}  // namespace corvix::viewer::session
