// One command through a dispatcher while the main loop turns, for tests whose
// commands need the window's thread meanwhile.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "answered_call.h"
#include "bridge/dispatcher.h"
#include "main_loop.h"

namespace corvix::testing {

inline bridge::Answer pumped_call(bridge::Dispatcher& dispatcher, const std::string& name, bridge::Json args,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return answer_of(dispatcher, name, std::move(args),
                   [limit](const std::function<bool()>& done) { return pump_until(done, limit); });
}

}  // namespace corvix::testing
