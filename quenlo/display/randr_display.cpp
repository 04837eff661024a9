#include "display/randr_display.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/x11_connection.h"

namespace quenlo::display {

namespace {

using namespace std::chrono_literals;
using session::PictureSize;
using zembrik::Error;
using zembrik::ErrorKind;

// How long one answer of the server may take.
constexpr auto kAnswerLimit = 5s;
// Modes examined at most, as a mode walk stops after index 4096.
constexpr std::size_t kModeLimit = 4097;

template <class T>
using Reply = platform::XcbReply<T>;

template <class T>
zembrik::Result<Reply<T>> answer_of(const platform::X11Connection& x11, unsigned int sequence, const char* what) {
  return x11.reply<T>(sequence, what, kAnswerLimit);
}

zembrik::Status checked(const platform::X11Connection& x11, xcb_void_cookie_t cookie, const char* what) {
  return x11.check(cookie, what, kAnswerLimit);
}

// The output whose modes are the desktop's, with what the server says of it.
struct OutputState {
  xcb_randr_output_t output = 0;
  Reply<xcb_randr_get_screen_resources_current_reply_t> resources;
  Reply<xcb_randr_get_output_info_reply_t> info;
  Reply<xcb_randr_get_crtc_info_reply_t> crtc;
};

bool quarter_turn(std::uint16_t rotation) {
  return (rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) != 0;
}

}  // namespace

struct RandrConnection {
  explicit RandrConnection(platform::X11Connection connection) : x11(std::move(connection)), c(x11.get()) {}

  platform::X11Connection x11;
  xcb_connection_t* c;
  xcb_window_t root = 0;
  double mm_per_pixel_x = 25.4 / 96;
  double mm_per_pixel_y = 25.4 / 96;

  zembrik::Result<OutputState> read_state() {
    OutputState state;
    auto resources = answer_of<xcb_randr_get_screen_resources_current_reply_t>(
        x11, xcb_randr_get_screen_resources_current(c, root).sequence, "reading the screen resources");
    if (!resources) return std::move(resources).failure();
    state.resources = std::move(resources).value();
    auto primary = answer_of<xcb_randr_get_output_primary_reply_t>(x11, xcb_randr_get_output_primary(c, root).sequence,
                                                                   "reading the primary output");
    if (!primary) return std::move(primary).failure();
    std::vector<xcb_randr_output_t> order;
    if (primary.value()->output != 0) order.push_back(primary.value()->output);
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(state.resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(state.resources.get());
    order.insert(order.end(), outputs, outputs + count);
    for (const xcb_randr_output_t output : order) {
      auto info = answer_of<xcb_randr_get_output_info_reply_t>(
          x11, xcb_randr_get_output_info(c, output, state.resources->config_timestamp).sequence, "reading an output");
      if (!info) return std::move(info).failure();
      if (info.value()->connection != XCB_RANDR_CONNECTION_CONNECTED || info.value()->crtc == 0) continue;
      auto crtc = answer_of<xcb_randr_get_crtc_info_reply_t>(
          x11, xcb_randr_get_crtc_info(c, info.value()->crtc, state.resources->config_timestamp).sequence,
          "reading a CRTC");
      if (!crtc) return std::move(crtc).failure();
      state.output = output;
      state.info = std::move(info).value();
      state.crtc = std::move(crtc).value();
      return state;
    }
    return Error{"no lit output on the display", ErrorKind::not_found};
  }

  // The output's modes in its own order, each size once with its first mode.
  static std::vector<std::pair<PictureSize, xcb_randr_mode_t>> mode_table(const OutputState& state) {
    std::vector<std::pair<PictureSize, xcb_randr_mode_t>> table;
    const xcb_randr_mode_info_t* infos = xcb_randr_get_screen_resources_current_modes(state.resources.get());
    const int info_count = xcb_randr_get_screen_resources_current_modes_length(state.resources.get());
    const xcb_randr_mode_t* ids = xcb_randr_get_output_info_modes(state.info.get());
    const std::size_t id_count =
        std::min<std::size_t>(static_cast<std::size_t>(xcb_randr_get_output_info_modes_length(state.info.get())),
                              kModeLimit);
    for (std::size_t i = 0; i < id_count; ++i) {
      const auto* info = std::find_if(infos, infos + info_count, [&](const auto& m) { return m.id == ids[i]; });
      if (info == infos + info_count || info->width == 0 || info->height == 0) continue;
      const PictureSize size{info->width, info->height};
      if (std::none_of(table.begin(), table.end(), [&](const auto& entry) { return entry.first == size; }))
        table.emplace_back(size, ids[i]);
    }
    return table;
  }

  zembrik::Status set_screen_size(std::uint32_t width, std::uint32_t height) {
    const auto w = static_cast<std::uint16_t>(width), h = static_cast<std::uint16_t>(height);
    return checked(x11,
                   xcb_randr_set_screen_size_checked(c, root, w, h,
                                                     static_cast<std::uint32_t>(width * mm_per_pixel_x + 0.5),
                                                     static_cast<std::uint32_t>(height * mm_per_pixel_y + 0.5)),
                   "resizing the screen");
  }
};

zembrik::Result<std::unique_ptr<RandrDisplayModes>> RandrDisplayModes::open(const std::string& display) {
  auto connected = platform::X11Connection::open(display);
  if (!connected)
    return Error{connected.kind() == ErrorKind::not_found ? "the X display has no such screen"
                                                          : "cannot reach the X display",
                 ErrorKind::unavailable};
  auto connection = std::make_unique<RandrConnection>(std::move(connected).value());
  const xcb_screen_t& screen = connection->x11.screen();
  connection->root = screen.root;
  if (screen.width_in_pixels > 0 && screen.width_in_millimeters > 0) {
    connection->mm_per_pixel_x = double(screen.width_in_millimeters) / screen.width_in_pixels;
    connection->mm_per_pixel_y = double(screen.height_in_millimeters) / screen.height_in_pixels;
  }
  if (!connection->x11.extension(&xcb_randr_id)) return Error{"the X display has no RandR", ErrorKind::unavailable};
  auto version = answer_of<xcb_randr_query_version_reply_t>(
      connection->x11, xcb_randr_query_version(connection->c, 1, 5).sequence, "asking the RandR version");
  if (!version) return std::move(version).failure();
  if (version.value()->major_version < 1 || (version.value()->major_version == 1 && version.value()->minor_version < 2))
    return Error{"the X display's RandR is older than 1.2", ErrorKind::unavailable};
  return std::make_unique<RandrDisplayModes>(std::move(connection));
}

RandrDisplayModes::RandrDisplayModes(std::unique_ptr<RandrConnection> connection)
    : connection_(std::move(connection)) {}

RandrDisplayModes::~RandrDisplayModes() = default;

zembrik::Result<PictureSize> RandrDisplayModes::current() {
  std::lock_guard guard(lock_);
  auto state = connection_->read_state();
  if (!state) return std::move(state).failure();
  const auto& crtc = *state.value().crtc;
  return PictureSize{crtc.width, crtc.height};
}

std::vector<PictureSize> RandrDisplayModes::modes() {
  std::lock_guard guard(lock_);
  auto state = connection_->read_state();
  if (!state) return {};
  std::vector<PictureSize> sizes;
  for (const auto& entry : RandrConnection::mode_table(state.value())) sizes.push_back(entry.first);
  return sizes;
}

zembrik::Status RandrDisplayModes::change(PictureSize size) {
  std::lock_guard guard(lock_);
  auto read = connection_->read_state();
  if (!read) return std::move(read).failure();
  OutputState& state = read.value();
  const auto table = RandrConnection::mode_table(state);
  const auto entry = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == size; });
  if (entry == table.end()) return Error{"目标模式在本机已不可用", ErrorKind::not_found};
  const xcb_randr_crtc_t crtc_id = state.info->crtc;
  const auto& crtc = *state.crtc;
  const bool turned = quarter_turn(crtc.rotation);
  const std::int64_t own_right = crtc.x + std::int64_t{turned ? size.height : size.width};
  const std::int64_t own_bottom = crtc.y + std::int64_t{turned ? size.width : size.height};

  // The screen afterwards: the box of every lit CRTC with this one at its new size.
  std::int64_t right = own_right, bottom = own_bottom;
  const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(state.resources.get());
  const int crtc_count = xcb_randr_get_screen_resources_current_crtcs_length(state.resources.get());
  for (int i = 0; i < crtc_count; ++i) {
    if (crtcs[i] == crtc_id) continue;
    auto other = answer_of<xcb_randr_get_crtc_info_reply_t>(
        connection_->x11,
        xcb_randr_get_crtc_info(connection_->c, crtcs[i], state.resources->config_timestamp).sequence,
        "reading a CRTC");
    if (!other) return std::move(other).failure();
    if (other.value()->mode == 0) continue;
    right = std::max<std::int64_t>(right, other.value()->x + std::int64_t{other.value()->width});
    bottom = std::max<std::int64_t>(bottom, other.value()->y + std::int64_t{other.value()->height});
  }
  auto geometry = answer_of<xcb_get_geometry_reply_t>(
      connection_->x11, xcb_get_geometry(connection_->c, connection_->root).sequence, "reading the screen size");
  if (!geometry) return std::move(geometry).failure();
  auto range = answer_of<xcb_randr_get_screen_size_range_reply_t>(
      connection_->x11, xcb_randr_get_screen_size_range(connection_->c, connection_->root).sequence,
      "reading the screen size range");
  if (!range) return std::move(range).failure();
  if (right > range.value()->max_width || bottom > range.value()->max_height)
    return Error{"屏幕放不下 " + session::mode_message_text(size) + "（最大 " +
                 session::mode_message_text({range.value()->max_width, range.value()->max_height}) + "）"};
  const auto old_width = std::int64_t{geometry.value()->width}, old_height = std::int64_t{geometry.value()->height};

  // A larger screen first, so that the CRTC fits in it; a smaller one after.
  std::int64_t screen_width = old_width, screen_height = old_height;
  if (right > old_width || bottom > old_height) {
    screen_width = std::max(right, old_width);
    screen_height = std::max(bottom, old_height);
    if (auto grown = connection_->set_screen_size(static_cast<std::uint32_t>(screen_width),
                                                  static_cast<std::uint32_t>(screen_height));
        !grown)
      return grown;
  }
  const xcb_randr_output_t* outputs = xcb_randr_get_crtc_info_outputs(state.crtc.get());
  const int output_count = xcb_randr_get_crtc_info_outputs_length(state.crtc.get());
  auto set = answer_of<xcb_randr_set_crtc_config_reply_t>(
      connection_->x11,
      xcb_randr_set_crtc_config(connection_->c, crtc_id, XCB_CURRENT_TIME, state.resources->config_timestamp, crtc.x,
                                crtc.y, entry->second, crtc.rotation, static_cast<std::uint32_t>(output_count), outputs)
          .sequence,
      "RRSetCrtcConfig");
  const bool switched = set && set.value()->status == XCB_RANDR_SET_CONFIG_SUCCESS;
  if (!switched) {
    // The screen goes back to the size it had.
    if (screen_width != old_width || screen_height != old_height)
      (void)connection_->set_screen_size(static_cast<std::uint32_t>(old_width), static_cast<std::uint32_t>(old_height));
    if (!set) return std::move(set).failure();
    return Error{"RRSetCrtcConfig 返回 " + std::to_string(set.value()->status)};
  }
  if (right != screen_width || bottom != screen_height)
    return connection_->set_screen_size(static_cast<std::uint32_t>(right), static_cast<std::uint32_t>(bottom));
  return {};
}

}  // namespace quenlo::display
