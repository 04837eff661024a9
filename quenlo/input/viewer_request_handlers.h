// The viewer's requests and system actions, input command types 6 to 12:
// recorded for the session loop, or acted on at once.
#pragma once

#include "desk_protocol/input_command.h"
#include "input/input_context.h"

namespace quenlo::input {

void handle_viewer_request(const desk_protocol::InputCommand& command, InputContext& context);

}  // namespace quenlo::input
