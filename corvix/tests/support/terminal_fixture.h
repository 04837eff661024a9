// Real shells through the dispatcher over the suite's command table
// (suite_commands.h): a private data, home and temporary folder, every event
// the application sends, and calls that wait for their answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "bridge/dispatcher.h"
#include "state/credentials.h"
#include "state/tab_config.h"
#include "scoped_env.h"
#include "store_fixture.h"
#include "suite_commands.h"

namespace corvix::testing {

struct Event {
  std::string name;
  Json payload;
};

class EventLog {
 public:
  // The listener keeps the events alive: the hub may still be delivering one
  // when the log goes away.
  explicit EventLog(bridge::EventHub& hub) : hub_(hub), state_(std::make_shared<State>()) {
    id_ = hub.subscribe([state = state_](const std::string& envelope) {
      const Json parsed = Json::parse(envelope);
      std::lock_guard lock(state->mutex);
      state->events.push_back({parsed.at("event").get<std::string>(), parsed.at("payload")});
    });
  }
  ~EventLog() { hub_.unsubscribe(id_); }

  std::vector<Event> events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
  }
  std::vector<Event> of_tab(const std::string& tab) const {
    std::vector<Event> out;
    for (auto& e : events())
      if (e.payload.value("tabId", "") == tab) out.push_back(e);
    return out;
  }
  // The text of every terminal:output event of the tab so far.
  std::string output(const std::string& tab) const {
    std::string out;
    for (const auto& e : of_tab(tab))
      if (e.name == "terminal:output") out += e.payload.at("data").get<std::string>();
    return out;
  }
  // Polls every 5 ms until `done` holds or the limit passes.
  bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  bool wait_output(const std::string& tab, const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::seconds(15)) const {
    return wait([&] { return output(tab).find(text) != std::string::npos; }, limit);
  }
  bool wait_event(const std::string& tab, const std::string& name,
                  std::chrono::milliseconds limit = std::chrono::seconds(15)) const {
    return wait([&] {
      for (const auto& e : of_tab(tab))
        if (e.name == name) return true;
      return false;
    }, limit);
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<Event> events;
  };
  bridge::EventHub& hub_;
  std::shared_ptr<State> state_;
  std::uint64_t id_ = 0;
};

class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest()
      : home_(data_.root() / "home"), tmp_(data_.root() / "tmp"),
        home_env_("HOME", (std::filesystem::create_directories(data_.root() / "home"), home_.string())),
        tmp_env_("TMPDIR", (std::filesystem::create_directories(data_.root() / "tmp"), tmp_.string())) {
    store::use_credential_store(nullptr);
    ::unsetenv("ZDOTDIR");
  }

  bridge::Answer call(const std::string& command, Json payload) {
    auto promise = std::make_shared<std::promise<bridge::Answer>>();
    auto future = promise->get_future();
    dispatcher_.dispatch(bridge::Call{command, std::move(payload), {}, [promise](bridge::Answer a) { promise->set_value(a); }});
    EXPECT_EQ(future.wait_for(std::chrono::seconds(15)), std::future_status::ready) << command;
    return future.get();
  }
  // The answer when it comes within the limit; none, and no further wait, when it does not.
  std::optional<bridge::Answer> call_within(const std::string& command, Json payload, std::chrono::milliseconds limit) {
    auto promise = std::make_shared<std::promise<bridge::Answer>>();
    auto future = promise->get_future();
    dispatcher_.dispatch(bridge::Call{command, std::move(payload), {}, [promise](bridge::Answer a) { promise->set_value(a); }});
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
  }
  bridge::Answer create(const std::string& tab, const std::string& shell, Json extra = Json::object()) {
    Json config{{"id", tab}, {"name", "tab " + tab}, {"shellType", shell}};
    config.update(extra);
    return call("terminal_create", Json{{"tabId", tab}, {"config", config}, {"cols", 80}, {"rows", 24}});
  }
  void write(const std::string& tab, const std::string& data) {
    EXPECT_EQ(call("terminal_write", Json{{"tabId", tab}, {"data", data}}).json, "null");
  }

  TempDataHome data_;
  std::filesystem::path home_;
  std::filesystem::path tmp_;
  ScopedEnv home_env_;
  ScopedEnv tmp_env_;
  App app_;
  EventLog events_{app_.events()};
  bridge::Dispatcher dispatcher_{app_, suite_commands()};
};

}  // namespace corvix::testing
