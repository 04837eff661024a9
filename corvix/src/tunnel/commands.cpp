#include "tunnel/commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "tunnel/controller.h"

namespace corvix::tunnel {

namespace {

struct DevicesOpenTunnel {
  std::string sid;
  std::string ticket;
  std::string deviceId;
  std::optional<std::uint16_t> targetPort;
  std::optional<std::string> baseUrl;
};

struct DevicesCloseTunnel {
  std::uint16_t port;
};

}  // namespace

}  // namespace corvix::tunnel

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::tunnel::DevicesOpenTunnel, sid, ticket, deviceId, targetPort, baseUrl);

ZEMBRIK_RECORD(corvix::tunnel::DevicesCloseTunnel, port);

}  // namespace zembrik::record

namespace corvix::tunnel {

namespace {

using bridge::CommandResult;
using bridge::Kind;

CommandResult devices_open_tunnel(TunnelController& controller, const DevicesOpenTunnel& args) {
  auto port = controller.open({args.sid, args.ticket, args.deviceId, args.targetPort, args.baseUrl});
  if (!port) return std::move(port).failure();
  return std::to_string(port.value());
}

CommandResult devices_close_tunnel(TunnelController& controller, const DevicesCloseTunnel& args) {
  return std::string(controller.close(args.port) ? "true" : "false");
}

}  // namespace

const bridge::CommandTable& commands() {
  using bridge::command;
  static const bridge::CommandTable table{
      command<&devices_close_tunnel, bool>("devices_close_tunnel", Kind::async),
      command<&devices_open_tunnel, std::uint16_t>("devices_open_tunnel", Kind::async),
  };
  return table;
}

}  // namespace corvix::tunnel
