#include "bridge/dispatcher.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <mutex>
#include <unordered_map>

#include "bridge/peer_rooms.h"
#include "bridge/raw_upload.h"

namespace corvix::bridge {

namespace {

using Strand = boost::asio::strand<boost::asio::thread_pool::executor_type>;

void run(const Command& command, App& app, const Call& call) { command.run(command, app, call); }

std::string string_argument(const Call& call, std::string_view key) {
  const auto* json = std::get_if<Json>(&call.payload);
  if (!json || !json->is_object()) return {};
  const auto found = json->find(key);
  return found != json->end() && found->is_string() ? found->template get<std::string>() : std::string();
}

// The tab whose room a peer call runs in: its `tabId`, or for raw bytes the
// tab header; the empty key for calls of no tab.
std::string room_key(const Call& call) {
  if (std::holds_alternative<RawBytes>(call.payload)) {
    const auto upload = read_raw_upload(call);
    return upload ? upload.value().tab_id : std::string();
  }
  return string_argument(call, "tabId");
}

}  // namespace

struct Dispatcher::Impl {
  Impl(App& a, const CommandRegistry& c) : app(a), commands(c) {}

  App& app;
  const CommandRegistry& commands;
  std::mutex mutex;
  std::unordered_map<std::string, Strand> strands;  // one per key that orders calls
  PeerRooms peer_calls;

  Strand& strand_for(const std::string& key) {
    std::lock_guard lock(mutex);
    auto found = strands.find(key);
    if (found == strands.end()) found = strands.emplace(key, boost::asio::make_strand(app.runtime())).first;
    return found->second;
  }
};

Dispatcher::Dispatcher(App& app, const CommandRegistry& commands) : impl_(std::make_unique<Impl>(app, commands)) {}
Dispatcher::~Dispatcher() = default;

void Dispatcher::dispatch(Call call) {
  const Command* command = impl_->commands.find(call.command);
  if (!command) return call.reply(not_found("command `" + call.command + "` not found"));
  App& app = impl_->app;
  if (command->options.ends_tab_calls) impl_->peer_calls.end(string_argument(call, "tabId"));
  if (command->options.in_place) return run(*command, app, call);
  if (command->options.waits_on_peer) {
    const std::string room = room_key(call);
    return impl_->peer_calls.run(room, std::move(call), [&app, command](const Call& c) { run(*command, app, c); });
  }
  const bool ordered = !command->options.ordered_by.empty();
  const std::string key = ordered ? string_argument(call, command->options.ordered_by) : std::string();
  auto task = [&app, command, call = std::move(call)] { run(*command, app, call); };
  if (ordered) {
    boost::asio::post(impl_->strand_for(key), std::move(task));
  } else if (command->kind == Kind::async) {
    boost::asio::post(app.runtime(), std::move(task));
  } else {
    boost::asio::post(app.blocking_pool(), std::move(task));
  }
}

}  // namespace corvix::bridge
