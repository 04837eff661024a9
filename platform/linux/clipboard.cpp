#include "platform/clipboard.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xcb_reply.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kMaxListLongs = (1u << 20) / 4;  // 1 MiB
constexpr std::size_t kMaxOfferBytes = 1u << 18;        // what fits one property write

}  // namespace

struct Clipboard::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t window = 0;
  std::uint8_t xfixes_event = 0;
  xcb_atom_t clipboard = 0, targets = 0, uri_list = 0, copied_files = 0, incr = 0, property = 0;
  std::uint32_t changes = 0;
  std::string offered;  // empty: we do not own the clipboard
  ~Connection() {
    if (xcb) xcb_disconnect(xcb);
  }

  xcb_atom_t atom(const char* name) {
    XcbReply reply(xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  void answer(const xcb_selection_request_event_t& request) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = XCB_ATOM_NONE;
    const xcb_atom_t into = request.property == XCB_ATOM_NONE ? request.target : request.property;
    if (!offered.empty() && request.selection == clipboard) {
      if (request.target == targets) {
        const xcb_atom_t list[] = {targets, uri_list, copied_files};
        xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, into, XCB_ATOM_ATOM, 32, 3, list);
        notify.property = into;
      } else if (request.target == uri_list || request.target == copied_files) {
        std::string data = offered;
        if (request.target == copied_files) {
          data = "copy";
          for (std::size_t at = 0; at < offered.size();) {
            const auto end = offered.find("\r\n", at);
            data += "\n" + offered.substr(at, end - at);
            at = end == std::string::npos ? offered.size() : end + 2;
          }
        }
        xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, into, request.target, 8,
                            static_cast<std::uint32_t>(data.size()), data.data());
        notify.property = into;
      }
    }
    xcb_send_event(xcb, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(xcb);
  }

  // Handles one event; a SelectionNotify for us is handed back.
  std::optional<xcb_selection_notify_event_t> handle(xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == xfixes_event + XCB_XFIXES_SELECTION_NOTIFY) {
      ++changes;
    } else if (type == XCB_SELECTION_REQUEST) {
      answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
    } else if (type == XCB_SELECTION_CLEAR) {
      offered.clear();
    } else if (type == XCB_SELECTION_NOTIFY) {
      return *reinterpret_cast<xcb_selection_notify_event_t*>(event);
    }
    return std::nullopt;
  }

  // Events until one of ours answers a conversion or the time is up.
  std::optional<xcb_selection_notify_event_t> pump(Clock::time_point deadline, int wake_fd, bool want_notify) {
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(xcb)) {
        auto notify = handle(event);
        std::free(event);
        if (notify && want_notify) return notify;
      }
      if (xcb_connection_has_error(xcb)) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd fds[2] = {{xcb_get_file_descriptor(xcb), POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (::poll(fds, wake_fd >= 0 ? 2 : 1, static_cast<int>(left)) < 0 && errno != EINTR) return std::nullopt;
      if (wake_fd >= 0 && (fds[1].revents & POLLIN)) return std::nullopt;
    }
  }
};

Result<std::unique_ptr<Clipboard>> Clipboard::open() {
  auto c = std::make_unique<Connection>();
  int screen_number = 0;
  c->xcb = xcb_connect(nullptr, &screen_number);
  if (!c->xcb || xcb_connection_has_error(c->xcb)) return Error{"cannot connect to the X server (DISPLAY)"};
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c->xcb, &xcb_xfixes_id);
  if (!xfixes || !xfixes->present) return Error{"the X server lacks the XFIXES extension"};
  c->xfixes_event = xfixes->first_event;
  XcbReply version(xcb_xfixes_query_version_reply(c->xcb, xcb_xfixes_query_version(c->xcb, 5, 0), nullptr));
  if (!version) return Error{"the X server's XFIXES extension does not answer"};
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c->xcb));
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return Error{"the X server has no such screen"};
  c->window = xcb_generate_id(c->xcb);
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c->xcb, XCB_COPY_FROM_PARENT, c->window, screens.data->root, -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  c->clipboard = c->atom("CLIPBOARD");
  c->targets = c->atom("TARGETS");
  c->uri_list = c->atom("text/uri-list");
  c->copied_files = c->atom("x-special/gnome-copied-files");
  c->incr = c->atom("INCR");
  c->property = c->atom("CORVIX_CLIP_BRIDGE");
  xcb_xfixes_select_selection_input(c->xcb, c->window, c->clipboard,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  xcb_flush(c->xcb);
  return std::unique_ptr<Clipboard>(new Clipboard(std::move(c)));
}

Clipboard::Clipboard(std::unique_ptr<Connection> connection) : c_(std::move(connection)) {}
Clipboard::~Clipboard() = default;

void Clipboard::pump(std::chrono::milliseconds limit, int wake_fd) { c_->pump(Clock::now() + limit, wake_fd, false); }

std::uint32_t Clipboard::changes() const { return c_->changes; }

std::optional<std::string> Clipboard::uri_list(std::chrono::milliseconds limit, int wake_fd) {
  if (!c_->offered.empty()) return c_->offered;  // our own offer, as it stands
  xcb_convert_selection(c_->xcb, c_->window, c_->clipboard, c_->uri_list, c_->property, XCB_CURRENT_TIME);
  xcb_flush(c_->xcb);
  const auto notify = c_->pump(Clock::now() + limit, wake_fd, true);
  if (!notify || notify->property == XCB_ATOM_NONE) return std::nullopt;
  XcbReply reply(xcb_get_property_reply(
      c_->xcb, xcb_get_property(c_->xcb, 1, c_->window, c_->property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxListLongs),
      nullptr));
  // A list sent in pieces (INCR) or larger than the bound is not taken.
  if (!reply || reply->type == c_->incr || reply->format != 8 || reply->bytes_after > 0) return std::nullopt;
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.p)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.p)));
}

Status Clipboard::offer(std::string uri_list) {
  if (uri_list.empty() || uri_list.size() > kMaxOfferBytes) return Error{"the list is empty or too long to offer"};
  c_->offered = std::move(uri_list);
  xcb_set_selection_owner(c_->xcb, c_->window, c_->clipboard, XCB_CURRENT_TIME);
  XcbReply owner(xcb_get_selection_owner_reply(c_->xcb, xcb_get_selection_owner(c_->xcb, c_->clipboard), nullptr));
  if (!owner || owner->owner != c_->window) {
    c_->offered.clear();
    return Error{"the X server did not give us the clipboard"};
  }
  return {};
}

}  // namespace platform
