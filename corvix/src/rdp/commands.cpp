#include "rdp/commands.h"

#include "state/tab_config.h"

namespace corvix::rdp {

namespace {

struct RdpFocus {
  std::string tabId;
};

struct RdpFullscreenCover {
  bool enable;
};

struct RdpHealTyping {
  std::string tabId;
  std::vector<std::string> codes;
};

struct RdpSetBounds {
  std::string tabId;
  std::int32_t x;
  std::int32_t y;
  std::int32_t w;
  std::int32_t h;
};

struct RdpSetOverlayHoles {
  std::string tabId;
  std::vector<std::array<std::int32_t, 4>> holes;
};

struct RdpSetVisible {
  std::string tabId;
  bool visible;
};

struct RdpStart {
  std::string tabId;
  TabConfig config;
  std::int32_t x;
  std::int32_t y;
  std::int32_t w;
  std::int32_t h;
};

struct RdpStop {
  std::string tabId;
};

}  // namespace

}  // namespace corvix::rdp

namespace zembrik::record {

template <>
struct Describe<corvix::rdp::RdpFocus> {
  using R = corvix::rdp::RdpFocus;
  static constexpr std::string_view name = "RdpFocus";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
  };
};

template <>
struct Describe<corvix::rdp::RdpFullscreenCover> {
  using R = corvix::rdp::RdpFullscreenCover;
  static constexpr std::string_view name = "RdpFullscreenCover";
  static constexpr std::array fields{
      required_field<&R::enable>("enable"),
  };
};

template <>
struct Describe<corvix::rdp::RdpHealTyping> {
  using R = corvix::rdp::RdpHealTyping;
  static constexpr std::string_view name = "RdpHealTyping";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::codes>("codes"),
  };
};

template <>
struct Describe<corvix::rdp::RdpSetBounds> {
  using R = corvix::rdp::RdpSetBounds;
  static constexpr std::string_view name = "RdpSetBounds";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::x>("x"),
      required_field<&R::y>("y"),
      required_field<&R::w>("w"),
      required_field<&R::h>("h"),
  };
};

template <>
struct Describe<corvix::rdp::RdpSetOverlayHoles> {
  using R = corvix::rdp::RdpSetOverlayHoles;
  static constexpr std::string_view name = "RdpSetOverlayHoles";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::holes>("holes"),
  };
};

template <>
struct Describe<corvix::rdp::RdpSetVisible> {
  using R = corvix::rdp::RdpSetVisible;
  static constexpr std::string_view name = "RdpSetVisible";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::visible>("visible"),
  };
};

template <>
struct Describe<corvix::rdp::RdpStart> {
  using R = corvix::rdp::RdpStart;
  static constexpr std::string_view name = "RdpStart";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::config>("config"),
      required_field<&R::x>("x"),
      required_field<&R::y>("y"),
      required_field<&R::w>("w"),
      required_field<&R::h>("h"),
  };
};

template <>
struct Describe<corvix::rdp::RdpStop> {
  using R = corvix::rdp::RdpStop;
  static constexpr std::string_view name = "RdpStop";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
  };
};

}  // namespace zembrik::record

namespace corvix::rdp {

const bridge::CommandTable& commands() {
  using bridge::CommandResult;
  using bridge::Kind;
  using bridge::command;
  using bridge::unbuilt;
  static const bridge::CommandTable table = {
      unbuilt<RdpFocus>("rdp_focus", Kind::blocking),
      unbuilt<RdpFullscreenCover>("rdp_fullscreen_cover", Kind::blocking),
      unbuilt<RdpHealTyping>("rdp_heal_typing", Kind::blocking),
      unbuilt<RdpSetBounds>("rdp_set_bounds", Kind::blocking),
      unbuilt<RdpSetOverlayHoles>("rdp_set_overlay_holes", Kind::blocking),
      unbuilt<RdpSetVisible>("rdp_set_visible", Kind::blocking),
      unbuilt<RdpStart>("rdp_start", Kind::blocking),
      unbuilt<RdpStop>("rdp_stop", Kind::sync),
  };
  return table;
}

}  // namespace corvix::rdp
