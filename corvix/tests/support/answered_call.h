// One command through a dispatcher, its answer waited for within a limit.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/dispatcher.h"
#include "tests/support/eventually.h"

namespace corvix::testing {

// The answer to `name`, or a failure when `wait_until` (given the condition
// "answered") reports that its limit passed first.
template <class WaitUntil>
bridge::Answer answer_of(bridge::Dispatcher& dispatcher, const std::string& name, bridge::Json args,
                         WaitUntil wait_until) {
  auto answer = std::make_shared<std::optional<bridge::Answer>>();
  auto guard = std::make_shared<std::mutex>();
  dispatcher.dispatch(bridge::Call{name, std::move(args), {}, [answer, guard](bridge::Answer a) {
                                     std::lock_guard lock(*guard);
                                     *answer = std::move(a);
                                   }});
  const bool answered = wait_until(std::function<bool()>([&] {
    std::lock_guard lock(*guard);
    return answer->has_value();
  }));
  std::lock_guard lock(*guard);
  if (!answered) return {bridge::Outcome::failed, "\"no answer within the limit\""};
  return **answer;
}

// For commands that need no main loop turning meanwhile.
inline bridge::Answer answered_call(bridge::Dispatcher& dispatcher, const std::string& name, bridge::Json args,
                                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return answer_of(dispatcher, name, std::move(args),
                   [limit](const std::function<bool()>& done) { return zembrik::testing::eventually(done, limit); });
}

}  // namespace corvix::testing
