// One command through a dispatcher, its answer waited for on the test's thread.
#pragma once

#include <future>

#include "bridge/dispatcher.h"

namespace corvix::testing {

// `command` with the JSON text `payload`.
inline bridge::Answer call(bridge::Dispatcher& dispatcher, const char* command, const char* payload) {
  std::promise<bridge::Answer> answer;
  dispatcher.dispatch({command, bridge::Json::parse(payload), {}, [&](bridge::Answer a) { answer.set_value(a); }});
  return answer.get_future().get();
}

}  // namespace corvix::testing
