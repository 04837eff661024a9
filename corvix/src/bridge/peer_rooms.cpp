#include "bridge/peer_rooms.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "bridge/command.h"
#include "core/call_cancel.h"

namespace corvix::bridge {

namespace {

// One call in a room: its answer goes out once, whether from its body or
// from the room when the tab ends first.
struct Pending {
  Call call;
  PeerRooms::Body body;
  CallCancel cancel;
  std::atomic<bool> answered{false};

  void answer(Answer answer) {
    if (!answered.exchange(true)) call.reply(std::move(answer));
  }
};

struct Room {
  std::deque<std::shared_ptr<Pending>> waiting;
  std::list<std::shared_ptr<Pending>> running;
  std::size_t workers = 0;
};

}  // namespace

struct PeerRooms::State {
  explicit State(Limits l) : limits(l) {}

  const Limits limits;
  std::mutex mutex;
  std::condition_variable all_done;
  std::unordered_map<std::string, Room> rooms;
  std::size_t workers = 0;

  // A worker of one room: runs its calls until none waits, then leaves.
  static void work(const std::shared_ptr<State>& state, const std::string& key) {
    std::unique_lock lock(state->mutex);
    for (;;) {
      Room& room = state->rooms[key];
      if (room.waiting.empty()) break;
      const std::shared_ptr<Pending> next = room.waiting.front();
      room.waiting.pop_front();
      const auto at = room.running.insert(room.running.end(), next);
      lock.unlock();
      run_one(next);
      lock.lock();
      state->rooms[key].running.erase(at);
    }
    Room& room = state->rooms[key];
    --room.workers;
    if (room.workers == 0 && room.waiting.empty() && room.running.empty()) state->rooms.erase(key);
    if (--state->workers == 0) state->all_done.notify_all();
  }

  static void run_one(const std::shared_ptr<Pending>& pending) {
    if (pending->answered) return;  // ended while it waited
    Call call = pending->call;
    call.reply = [pending](Answer answer) { pending->answer(std::move(answer)); };
    CallCancel::Scope scope(pending->cancel);
    pending->body(call);
  }
};

PeerRooms::PeerRooms() : PeerRooms(Limits{}) {}
PeerRooms::PeerRooms(Limits limits) : state_(std::make_shared<State>(limits)) {}

PeerRooms::~PeerRooms() {
  std::vector<std::string> keys;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& [key, room] : state_->rooms) keys.push_back(key);
  }
  for (const auto& key : keys) end(key);
  std::unique_lock lock(state_->mutex);
  // The workers hold the state themselves, so one that outlives the wait is harmless to it.
  state_->all_done.wait_for(lock, kStopLimit, [&] { return state_->workers == 0; });
}

void PeerRooms::run(const std::string& key, Call call, Body body) {
  auto pending = std::make_shared<Pending>();
  pending->call = std::move(call);
  pending->body = std::move(body);
  const std::size_t limit = state_->limits.running + state_->limits.waiting;
  std::string refusal;
  {
    std::lock_guard lock(state_->mutex);
    Room& room = state_->rooms[key];
    if (room.waiting.size() + room.running.size() >= limit) {
      refusal = std::string(kBusyPrefix) + "the tab already has " + std::to_string(limit) +
                " calls waiting on its server; try again when they are done";
    } else {
      room.waiting.push_back(pending);
      if (room.workers < state_->limits.running) {
        try {
          std::thread([state = state_, key] { State::work(state, key); }).detach();
          ++room.workers;
          ++state_->workers;
        } catch (const std::system_error& e) {
          room.waiting.pop_back();
          if (room.workers == 0 && room.running.empty() && room.waiting.empty()) state_->rooms.erase(key);
          refusal = std::string("could not start the call: ") + e.what();
        }
      }
    }
  }
  if (!refusal.empty()) pending->answer(failed(refusal));
}

void PeerRooms::end(const std::string& key) {
  std::vector<std::shared_ptr<Pending>> ended;
  {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->rooms.find(key);
    if (found == state_->rooms.end()) return;
    Room& room = found->second;
    ended.assign(room.waiting.begin(), room.waiting.end());
    ended.insert(ended.end(), room.running.begin(), room.running.end());
    room.waiting.clear();
  }
  for (const auto& pending : ended) {
    pending->answer(failed(kAborted));
    pending->cancel.cancel();
  }
}

}  // namespace corvix::bridge
