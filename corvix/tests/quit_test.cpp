// The quit command.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <chrono>
#include <future>

#include "command_tables/all_commands.h"
#include "bridge/dispatcher.h"
#include "answered_call.h"
#include "state/history.h"
#include "core/quit.h"
#include "store_fixture.h"
#include "state/tab_config.h"
#include "terminal/terminal_services.h"

#include <unistd.h>

namespace corvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing::answered_call;

struct ExitWatch {
  explicit ExitWatch(App& app) {
    app.set_exit_handler([this](int code) { exited.set_value({code, Clock::now()}); });
  }
  std::promise<std::pair<int, Clock::time_point>> exited;
};

TEST(Quit, ExitsAfterTheLimitWhenAPeerNeverAnswersAndWritesHistoryFirst) {
  testing::TempDataHome home;
  App app;
  bridge::Dispatcher dispatcher(app, all_commands());
  ExitWatch watch(app);
  ASSERT_EQ(answered_call(dispatcher, "history_append_tab", bridge::Json::parse(R"({"tabId":"t1","command":"ls -la"})"))
                .outcome,
            bridge::Outcome::ok);

  bool history_written_before_close = false;
  std::function<void()> never_called;
  quit::add_session_closer(app, [&](std::function<void()> done) {
    history_written_before_close = std::filesystem::exists(history::file_path());
    never_called = std::move(done);  // the peer never answers
  });
  const auto started = Clock::now();
  const bridge::Answer answer = answered_call(dispatcher, "app_confirm_close", bridge::Json::parse("{}"));
  const auto answered = Clock::now();
  EXPECT_EQ(answer.json, "null");
  // The answer does not wait for the closers' 3 s (a loaded machine may still take a while to give it).
  EXPECT_LT(answered - started, 2500ms);

  auto exited = watch.exited.get_future();
  ASSERT_EQ(exited.wait_for(8s), std::future_status::ready);
  const auto [code, at] = exited.get();
  EXPECT_EQ(code, 0);
  EXPECT_GE(at - started, 3000ms);
  EXPECT_LT(at - answered, 3000ms + 2000ms);  // the limit, not a wait for the closer that never answers
  EXPECT_TRUE(history_written_before_close);
  EXPECT_NE(testing::read_text(history::file_path()).find("ls -la"), std::string::npos);
}

// The SSH table's closer with no session open: quitting writes the history and
// exits without waiting for anything.
TEST(Quit, WithNoSshSessionOnlyTheHistoryIsWritten) {
  testing::TempDataHome home;
  App app;
  bridge::Dispatcher dispatcher(app, all_commands());
  ExitWatch watch(app);
  TerminalServices::of(app);  // registers the SSH sessions' closer
  ASSERT_EQ(answered_call(dispatcher, "history_append_tab", bridge::Json::parse(R"({"tabId":"t1","command":"uptime"})"))
                .outcome,
            bridge::Outcome::ok);
  const auto started = Clock::now();
  EXPECT_EQ(answered_call(dispatcher, "app_confirm_close", bridge::Json::parse("{}")).json, "null");
  auto exited = watch.exited.get_future();
  ASSERT_EQ(exited.wait_for(5s), std::future_status::ready);
  const auto [code, at] = exited.get();
  EXPECT_EQ(code, 0);
  EXPECT_LT(at - started, 2500ms);  // well before the 3 s limit
  EXPECT_NE(testing::read_text(history::file_path()).find("uptime"), std::string::npos);
}

TEST(Quit, ExitsAsSoonAsEveryCloserIsDone) {
  testing::TempDataHome home;
  App app;
  ExitWatch watch(app);
  for (int i = 0; i < 2; ++i) quit::add_session_closer(app, [](std::function<void()> done) { done(); });
  const auto started = Clock::now();
  quit::confirm_close(app);
  auto exited = watch.exited.get_future();
  ASSERT_EQ(exited.wait_for(5s), std::future_status::ready);
  EXPECT_LT(exited.get().second - started, 2500ms);  // well before the 3 s limit
}

TEST(WinRequestElevation, AlreadyTriedDoesNothingOtherwiseNotSupported) {
  App app;
  bridge::Dispatcher dispatcher(app, all_commands());
  EXPECT_EQ(answered_call(dispatcher, "win_request_elevation", bridge::Json::parse(R"({"alreadyTried":true})")).json,
            "null");
  const bridge::Answer fresh =
      answered_call(dispatcher, "win_request_elevation", bridge::Json::parse(R"({"alreadyTried":false})"));
  if (geteuid() == 0) {
    EXPECT_EQ(fresh.json, "null");  // already elevated
  } else {
    EXPECT_NE(fresh.json.find("not supported on this platform"), std::string::npos) << fresh.json;
  }
}

TEST(ProgramEnd, WaitingForTasksHasATimeLimit) {
  App app;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  boost::asio::post(app.blocking_pool(), [released] { released.wait_for(10s); });  // a task stuck in a call
  const auto started = Clock::now();
  EXPECT_FALSE(app.join_for(200ms));
  EXPECT_LT(Clock::now() - started, 2s);
  release.set_value();
  EXPECT_TRUE(app.join_for(5s));
}

}  // namespace
}  // namespace corvix
