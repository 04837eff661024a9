#include "host/areas/on_demand.h"

#include <boost/asio/post.hpp>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/library.h"

namespace corvix::host {

namespace {

std::atomic<bool> areas_settled{false};

// Shared scope: the desktop module, loaded after it, calls into its areas.
Result<const Areas*> load_areas() {
  const auto dir = platform::executable_dir();
  if (!dir) return Error{"the areas module: " + dir.error(), ErrorKind::unavailable};
  const auto entry =
      platform::load_module_symbol(dir.value() / kAreasModule, kAreasEntry, platform::ModuleScope::shared);
  if (!entry) return Error{"the areas module: " + entry.error(), ErrorKind::unavailable};
  return reinterpret_cast<AreasEntry>(entry.value())();
}

void run_loaded(const bridge::Command& self, App& app, const bridge::Call& call) {
  const auto& loaded = areas();
  if (!loaded) return call.reply(bridge::failed(std::string(self.name) + ": " + loaded.error()));
  const bridge::Command* body = loaded.value()->commands().find(self.name);
  if (!body) return call.reply(bridge::failed(std::string(self.name) + ": not in the areas module"));
  body->run(*body, app, call);
}

void run_on_demand(const bridge::Command& self, App& app, const bridge::Call& call) {
  if (self.options.in_place && !areas_settled.load(std::memory_order_acquire)) {
    boost::asio::post(app.blocking_pool(), [&self, &app, call] { run_loaded(self, app, call); });
    return;
  }
  run_loaded(self, app, call);
}

}  // namespace

const Result<const Areas*>& areas() {
  static const Result<const Areas*> loaded = [] {
    auto result = load_areas();
    areas_settled.store(true, std::memory_order_release);
    return result;
  }();
  return loaded;
}

void load_areas_soon(App& app) {
  static std::once_flag started;
  std::call_once(started, [&app] { boost::asio::post(app.blocking_pool(), [] { static_cast<void>(areas()); }); });
}

bridge::Command on_demand_command(std::string_view name, bridge::Kind kind, bridge::Options options, bool raw) {
  // Only the module's own entry describes the arguments and the result.
  return {name, kind, options, raw, &run_on_demand, nullptr, nullptr, nullptr};
}

}  // namespace corvix::host
