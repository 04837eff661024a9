// One command through a dispatcher while the main loop turns, for tests whose
// commands need the window's thread meanwhile.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/dispatcher.h"
#include "main_loop.h"

namespace corvix::testing {

inline bridge::Answer pumped_call(bridge::Dispatcher& dispatcher, const std::string& name, bridge::Json args,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto answer = std::make_shared<std::optional<bridge::Answer>>();
  auto guard = std::make_shared<std::mutex>();
  dispatcher.dispatch(bridge::Call{name, std::move(args), {}, [answer, guard](bridge::Answer a) {
                                     std::lock_guard lock(*guard);
                                     *answer = std::move(a);
                                   }});
  const bool answered = pump_until([&] {
    std::lock_guard lock(*guard);
    return answer->has_value();
  }, limit);
  std::lock_guard lock(*guard);
  if (!answered) return {bridge::Outcome::failed, "\"no answer within the limit\""};
  return **answer;
}

}  // namespace corvix::testing
