// The window's input commands are the shared 8-byte commands of the input
// channel, as the agent reads them.
#pragma once

#include "desk_protocol/input_command.h"

namespace corvix::viewer {

using desk_protocol::input_command;
using InputCommand = desk_protocol::InputCommand;
using InputType = desk_protocol::InputCommandType;

}  // namespace corvix::viewer
