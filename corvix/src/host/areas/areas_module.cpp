#include "host/areas/areas_entry.h"

#include "account/service_api.h"
#include "command_tables/all_commands.h"
#include "desk/hosting/hosting.h"
#include "devices/agent_status.h"
#include "devices/device_agent.h"
#include "tunnel/agent.h"

namespace corvix::host {

namespace {

// Its desk.start jobs host through the process's one hosting; the tunnel
// control channel's readiness goes into the device status.
void start_device_services(App& app) {
  desk::Hosting::of(app);
  devices::start_device_agent(app);
  auto tunnel_hooks = tunnel::platform_agent_hooks();
  tunnel_hooks.publish_ready = [&app](bool ready) {
    auto& agent = devices::SharedAgent::of(app);
    if (agent.snapshot().relay_ready == ready) return;
    agent.publish(app, [ready](devices::AgentStatus& status) { status.relay_ready = ready; });
  };
  tunnel::start_tunnel_agent(app, std::move(tunnel_hooks));
}

}  // namespace

}  // namespace corvix::host

extern "C" const corvix::host::Areas* corvix_areas() {
  static const corvix::host::Areas areas{&corvix::area_commands, &corvix::host::start_device_services,
                                         &corvix::http::service_host};
  return &areas;
}
