#include "desk/viewer_launch.h"

#include <cstdio>

#include "base/unicode_text.h"

namespace corvix::desk {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool preset(std::optional<std::uint16_t> value) { return value && *value >= 1 && *value <= 3; }

}  // namespace

std::string trim(std::string_view text) { return std::string(zembrik::trim_white_space(text)); }

std::string viewer_key(std::string_view device_id, std::string_view room) {
  const std::string device = trim(device_id);
  if (!device.empty()) return "dev:" + device;
  return "room:" + std::string(room);
}

std::string viewer_relay_url(std::string_view relay, const std::optional<std::string>& relay_wss) {
  if (relay_wss) {
    const std::string wss = trim(*relay_wss);
    if (wss.size() >= 6 && starts_with(wss, "wss://")) {
      std::string rest = wss.substr(6);
      while (!rest.empty() && rest.back() == '/') rest.pop_back();
      if (!rest.empty()) return "wss://" + rest;
    }
  }
  const std::string plain = trim(relay);
  if (plain.empty()) return {};
  if (starts_with(plain, "ws://") || starts_with(plain, "wss://")) return plain;
  return "ws://" + plain;
}

std::optional<std::uint16_t> effective_quality(std::optional<std::uint16_t> quality, std::optional<std::uint16_t> qcap) {
  if (!preset(quality)) return std::nullopt;
  if (preset(qcap) && *qcap < *quality) return qcap;
  return quality;
}

std::optional<std::string> embed_value(std::uint64_t parent, std::int32_t x, std::int32_t y, std::int32_t w,
                                       std::int32_t h) {
  if (parent == 0 || w < 1 || h < 1) return std::nullopt;
  char hex[32];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(parent));
  return std::string(hex) + "," + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
         std::to_string(h);
}

std::vector<std::string> build_viewer_command_line(const ViewerLaunch& launch) {
  std::vector<std::string> out{"--desk-view", launch.relay_url, launch.room};
  if (launch.has_ticket) out.insert(out.end(), {"--ticket-fd", std::to_string(kTicketDescriptor)});
  if (!launch.direct_relay.empty()) out.insert(out.end(), {"--direct-relay", launch.direct_relay});
  out.insert(out.end(), {"--title", launch.title.empty() ? "ZembrikShell 远程桌面 — " + launch.room : launch.title});
  if (launch.quality) out.insert(out.end(), {"--quality", std::to_string(*launch.quality)});
  if (preset(launch.qcap)) out.insert(out.end(), {"--qcap", std::to_string(*launch.qcap)});
  if (launch.embed) out.insert(out.end(), {"--embed", *launch.embed});
  return out;
}

}  // namespace corvix::desk
