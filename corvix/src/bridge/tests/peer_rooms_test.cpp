// Calls that wait on a peer run in their tab's room: they never hold the
// program's quick commands or another tab, one tab's calls are bounded (the
// excess is answered busy at once), and ending the tab answers its calls as
// aborted and cancels the waits of those that run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "bridge/command.h"
#include "bridge/dispatcher.h"
#include "bridge/peer_rooms.h"
#include "core/call_cancel.h"

namespace corvix {
namespace {

struct PeerWait {
  std::string tabId;
};
struct TabClose {
  std::string tabId;
};

}  // namespace
}  // namespace corvix

namespace zembrik::record {
ZEMBRIK_RECORD(corvix::PeerWait, tabId);
ZEMBRIK_RECORD(corvix::TabClose, tabId);
}  // namespace zembrik::record

namespace corvix {
namespace {

using namespace std::chrono_literals;
using bridge::Answer;
using bridge::Call;
using bridge::Json;

// What the stand-in peer bodies saw, per tab.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, int> started, cancelled;

  void count(std::map<std::string, int>& which, const std::string& tab) {
    {
      std::lock_guard lock(mutex);
      ++which[tab];
    }
    changed.notify_all();
  }
  bool wait_for(const std::map<std::string, int>& which, const std::string& tab, int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] {
      const auto found = which.find(tab);
      return found != which.end() && found->second >= n;
    });
  }
};
Seen seen;

// Stands in for a listing against a server that never ends it: waits until
// its call is cancelled, at most 20 s.
bridge::CommandResult peer_wait(const PeerWait& args) {
  seen.count(seen.started, args.tabId);
  std::promise<void> ended;
  auto ended_future = ended.get_future();
  const auto registration = on_current_cancel([&ended] { ended.set_value(); });
  if (ended_future.wait_for(20s) != std::future_status::ready) return std::string("\"never cancelled\"");
  seen.count(seen.cancelled, args.tabId);
  return std::string("\"cancelled\"");
}
bridge::CommandResult quick() { return std::string("\"quick\""); }
bridge::CommandResult tab_close(const TabClose&) { return std::string("true"); }

class PeerRoomsTest : public ::testing::Test {
 protected:
  std::future<Answer> call(const char* name, Json payload) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    dispatcher_.dispatch(Call{name, std::move(payload), {}, [promise](Answer a) { promise->set_value(std::move(a)); }});
    return future;
  }
  std::future<Answer> wait_on(const std::string& tab) { return call("peer_wait", Json{{"tabId", tab}}); }

  static inline const bridge::CommandTable table_ = {
      bridge::command<&peer_wait, std::string>("peer_wait", bridge::Kind::blocking, bridge::kWaitsOnPeer),
      bridge::command<&quick, std::string>("quick_answer", bridge::Kind::sync),
      bridge::command<&tab_close, bool>("tab_close", bridge::Kind::async, {.ends_tab_calls = true}),
  };
  static inline const bridge::CommandTable* tables_[] = {&table_};
  const bridge::CommandRegistry registry_{tables_};
  App app_;
  bridge::Dispatcher dispatcher_{app_, registry_};
};

TEST_F(PeerRoomsTest, AStuckTabHoldsNeitherQuickCommandsNorOtherTabs) {
  const bridge::PeerRooms::Limits limits;
  const std::size_t room = limits.running + limits.waiting;
  std::vector<std::future<Answer>> stuck;
  for (std::size_t i = 0; i < room; ++i) stuck.push_back(wait_on("stuck"));
  ASSERT_TRUE(seen.wait_for(seen.started, "stuck", static_cast<int>(limits.running)));

  // One call past the room is refused at once; the room's calls still wait.
  auto refused = wait_on("stuck");
  ASSERT_EQ(refused.wait_for(1s), std::future_status::ready);
  EXPECT_TRUE(refused.get().json.starts_with("\"busy: ")) << "answered otherwise";
  for (auto& answer : stuck) EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);

  // Quick commands and another tab's calls go on.
  for (int i = 0; i < 50; ++i) {
    auto answer = call("quick_answer", Json::object());
    ASSERT_EQ(answer.wait_for(1s), std::future_status::ready) << "quick command " << i << " waited";
    EXPECT_EQ(answer.get().json, "\"quick\"");
  }
  auto other = wait_on("other");
  EXPECT_TRUE(seen.wait_for(seen.started, "other", 1)) << "another tab's call did not start";

  // Closing the tab answers every call of its room as aborted at once, and the
  // running bodies see their cancel.
  const auto closing = std::chrono::steady_clock::now();
  ASSERT_EQ(call("tab_close", Json{{"tabId", "stuck"}}).get().json, "true");
  for (auto& answer : stuck) {
    ASSERT_EQ(answer.wait_until(closing + 5s), std::future_status::ready);
    EXPECT_EQ(answer.get().json, "\"aborted: the tab was closed\"");
  }
  EXPECT_TRUE(seen.wait_for(seen.cancelled, "stuck", static_cast<int>(limits.running)));
  EXPECT_EQ(other.wait_for(0s), std::future_status::timeout) << "another tab's call ended with the stuck tab";

  // The tab's room takes calls again.
  auto again = wait_on("stuck");
  EXPECT_TRUE(seen.wait_for(seen.started, "stuck", static_cast<int>(limits.running) + 1));
  call("tab_close", Json{{"tabId", "stuck"}}).get();
  call("tab_close", Json{{"tabId", "other"}}).get();
  EXPECT_EQ(again.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(other.wait_for(5s), std::future_status::ready);
}

// A cancel that comes before the stream registers still reaches it; one
// that comes after the registration is gone reaches nothing.
TEST(CallCancel, RegistrationsSeeOnlyTheCancelsOfTheirLifetime) {
  CallCancel cancel;
  int ran = 0;
  {
    CallCancel::Scope scope(cancel);
    auto registration = on_current_cancel([&] { ++ran; });
    registration.reset();
    cancel.cancel();
    EXPECT_EQ(ran, 0);
    const auto late = on_current_cancel([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    cancel.cancel();
    EXPECT_EQ(ran, 1);
  }
  EXPECT_EQ(CallCancel::current(), nullptr);
}

}  // namespace
}  // namespace corvix
