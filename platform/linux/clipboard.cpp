#include "platform/clipboard.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/x11_connection.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kMaxOfferBytes = std::size_t{256} << 20;
// Larger data goes in pieces of this size (ICCCM's INCR).
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
// A requestor that takes no piece for this long is given up.
constexpr auto kPieceIdle = 5s;
constexpr std::size_t kMaxSending = 16;
constexpr std::size_t kMaxTargetsBytes = 4096;
// How long one request's answer may take.
constexpr auto kClipboardAnswerLimit = 5s;

struct Event {
  explicit Event(xcb_generic_event_t* pointer) : p(pointer) {}
  ~Event() { std::free(p); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  std::uint8_t type() const { return p->response_type & 0x7F; }
  template <class T>
  const T& as() const {
    return *reinterpret_cast<const T*>(p);
  }
  xcb_generic_event_t* p;
};

// "copy" and one URI a line: how file managers take copied files.
std::string copied_files_text(const std::string& uri_list) {
  std::string data = "copy";
  for (std::size_t at = 0; at < uri_list.size();) {
    const auto end = uri_list.find("\r\n", at);
    data += "\n" + uri_list.substr(at, end - at);
    at = end == std::string::npos ? uri_list.size() : end + 2;
  }
  return data;
}

}  // namespace

struct Clipboard::Connection {
  // One answer that goes out in pieces: each piece after the requestor has
  // deleted the one before, an empty piece at the end.
  struct Sending {
    xcb_window_t requestor;
    xcb_atom_t property, type;
    std::shared_ptr<const std::string> data;
    std::size_t sent = 0;
    Clock::time_point deadline;
  };

  explicit Connection(X11Connection connection) : x11(std::move(connection)), xcb(x11.get()) {}

  X11Connection x11;
  xcb_connection_t* xcb;
  xcb_window_t window = 0;
  std::uint8_t xfixes_event = 0;
  std::size_t piece_bytes = kPieceBytes;
  xcb_atom_t clipboard = 0, targets = 0, utf8_string = 0, text_plain = 0, png = 0, bmp = 0, uri_list = 0, copied_files = 0,
             incr = 0, property = 0;
  std::atomic<std::uint32_t> changes{0};  // read from any thread
  std::map<Format, std::shared_ptr<const std::string>> offered;  // empty: we do not own the clipboard
  std::vector<Sending> sending;

  xcb_atom_t atom(const char* name) {
    XcbReply reply(xcb_intern_atom_reply(
        xcb, xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // The targets a format is offered and asked for under, the preferred first.
  std::vector<xcb_atom_t> targets_of(Format format) const {
    switch (format) {
      case Format::text: return {utf8_string, text_plain};
      case Format::png: return {png};
      case Format::bmp: return {bmp};
      case Format::file_list: return {uri_list, copied_files};
    }
    return {};
  }

  // The data we answer `target` with; none when we offer nothing for it.
  std::shared_ptr<const std::string> data_for(xcb_atom_t target) const {
    for (const auto& [format, data] : offered) {
      const auto names = targets_of(format);
      if (std::find(names.begin(), names.end(), target) == names.end()) continue;
      if (target == copied_files) return std::make_shared<const std::string>(copied_files_text(*data));
      return data;
    }
    return nullptr;
  }

  void watch_properties(xcb_window_t requestor, bool on) {
    const std::uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(xcb, requestor, XCB_CW_EVENT_MASK, &mask);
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
        std::vector<xcb_atom_t> list{targets};
        for (const auto& entry : offered)
          for (const xcb_atom_t name : targets_of(entry.first)) list.push_back(name);
        xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, into, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(list.size()), list.data());
        notify.property = into;
      } else if (auto data = data_for(request.target)) {
        if (data->size() <= piece_bytes) {
          xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, into, request.target, 8,
                              static_cast<std::uint32_t>(data->size()), data->data());
          notify.property = into;
        } else if (sending.size() < kMaxSending) {
          watch_properties(request.requestor, true);
          const auto size = static_cast<std::uint32_t>(data->size());
          xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, into, incr, 32, 1, &size);
          sending.push_back({request.requestor, into, request.target, std::move(data), 0, Clock::now() + kPieceIdle});
          notify.property = into;
        }
      }
    }
    xcb_send_event(xcb, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    x11.flush();
  }

  void end_sending(std::vector<Sending>::iterator at) {
    const xcb_window_t requestor = at->requestor;
    sending.erase(at);
    if (std::none_of(sending.begin(), sending.end(), [&](const Sending& s) { return s.requestor == requestor; }))
      watch_properties(requestor, false);
  }

  // A requestor deleted the property of a transfer in pieces: the next piece.
  void send_piece(const xcb_property_notify_event_t& event) {
    const auto at = std::find_if(sending.begin(), sending.end(), [&](const Sending& s) {
      return s.requestor == event.window && s.property == event.atom;
    });
    if (at == sending.end() || event.state != XCB_PROPERTY_DELETE) return;
    const std::size_t length = std::min(piece_bytes, at->data->size() - at->sent);
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, at->requestor, at->property, at->type, 8,
                        static_cast<std::uint32_t>(length), at->data->data() + at->sent);
    if (length == 0) {
      end_sending(at);
    } else {
      at->sent += length;
      at->deadline = Clock::now() + kPieceIdle;
    }
    x11.flush();
  }

  void give_up_idle_sending() {
    const auto now = Clock::now();
    for (auto at = sending.begin(); at != sending.end();) {
      if (at->deadline > now) {
        ++at;
        continue;
      }
      end_sending(at);
      at = sending.begin();
    }
    x11.flush();
  }

  void handle(const Event& event) {
    const std::uint8_t type = event.type();
    if (type == xfixes_event + XCB_XFIXES_SELECTION_NOTIFY) {
      ++changes;
    } else if (type == XCB_SELECTION_REQUEST) {
      answer(event.as<xcb_selection_request_event_t>());
    } else if (type == XCB_SELECTION_CLEAR) {
      if (!still_owner()) offered.clear();  // a notice from before our latest offer changes nothing
    } else if (type == XCB_PROPERTY_NOTIFY) {
      send_piece(event.as<xcb_property_notify_event_t>());
    }
  }

  // Serves events until one satisfies `wanted` (true), or the time is up,
  // `wake_fd` is readable or the connection broke (false).
  bool pump(Clock::time_point deadline, int wake_fd, const std::function<bool(const Event&)>& wanted) {
    for (;;) {
      while (xcb_generic_event_t* raw = xcb_poll_for_event(xcb)) {
        const Event event(raw);
        if (wanted && wanted(event)) return true;
        handle(event);
      }
      if (!sending.empty()) give_up_idle_sending();
      if (xcb_connection_has_error(xcb)) return false;
      auto until = deadline;
      for (const Sending& s : sending) until = std::min(until, s.deadline);
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (until == deadline && left <= 0) return false;
      pollfd fds[2] = {{xcb_get_file_descriptor(xcb), POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (::poll(fds, wake_fd >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(left, 0))) < 0 && errno != EINTR)
        return false;
      if (wake_fd >= 0 && (fds[1].revents & POLLIN)) return false;
    }
  }

  // Asks the server: another client may have taken the clipboard without
  // our having seen its notice yet.
  bool still_owner() {
    const auto owner = x11.reply<xcb_get_selection_owner_reply_t>(xcb_get_selection_owner(xcb, clipboard).sequence,
                                                                  "clipboard owner", kClipboardAnswerLimit);
    return owner && owner.value()->owner == window;
  }

  enum class Outcome { got, refused, failed };

  // Asks the owner for `target` into our property and takes the answer, in
  // units of `unit_bits`.
  Outcome convert(xcb_atom_t target, std::uint8_t unit_bits, std::size_t max_bytes, Clock::time_point deadline,
                  int wake_fd, std::string& out) {
    xcb_delete_property(xcb, window, property);
    xcb_convert_selection(xcb, window, clipboard, target, property, XCB_CURRENT_TIME);
    x11.flush();
    xcb_atom_t answered = XCB_ATOM_NONE;
    const bool notified = pump(deadline, wake_fd, [&](const Event& event) {
      if (event.type() != XCB_SELECTION_NOTIFY) return false;
      const auto& notify = event.as<xcb_selection_notify_event_t>();
      if (notify.requestor != window || notify.selection != clipboard || notify.target != target) return false;
      answered = notify.property;
      return true;
    });
    if (!notified) return Outcome::failed;
    if (answered == XCB_ATOM_NONE) return Outcome::refused;

    const auto longs = static_cast<std::uint32_t>(std::min<std::size_t>(max_bytes / 4 + 1, UINT32_MAX));
    XcbReply reply(xcb_get_property_reply(
        xcb, xcb_get_property(xcb, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs), nullptr));
    if (!reply) return Outcome::failed;
    if (reply->type != incr) {
      const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
      if (reply->format != unit_bits || reply->bytes_after > 0 || length > max_bytes) return Outcome::failed;
      out.assign(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
      return Outcome::got;
    }
    // In pieces: the value is a lower bound of the whole size; deleting the
    // property (done by the read above) asks for each next piece.
    if (reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4 &&
        *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) > max_bytes)
      return Outcome::failed;
    x11.flush();
    out.clear();
    for (;;) {
      const bool arrived = pump(deadline, wake_fd, [&](const Event& event) {
        if (event.type() != XCB_PROPERTY_NOTIFY) return false;
        const auto& notify = event.as<xcb_property_notify_event_t>();
        return notify.window == window && notify.atom == property && notify.state == XCB_PROPERTY_NEW_VALUE;
      });
      if (!arrived) return Outcome::failed;
      const std::size_t room = max_bytes - out.size();
      const auto piece_longs = static_cast<std::uint32_t>(std::min<std::size_t>(room / 4 + 1, UINT32_MAX));
      XcbReply piece(xcb_get_property_reply(
          xcb, xcb_get_property(xcb, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, piece_longs), nullptr));
      x11.flush();
      if (!piece || piece->bytes_after > 0) return Outcome::failed;
      const auto length = static_cast<std::size_t>(xcb_get_property_value_length(piece.get()));
      if (length == 0) return Outcome::got;
      if (piece->format != unit_bits || length > room) return Outcome::failed;
      out.append(static_cast<const char*>(xcb_get_property_value(piece.get())), length);
    }
  }
};

Result<std::unique_ptr<Clipboard>> Clipboard::open() {
  auto connected = X11Connection::open();
  if (!connected) {
    if (connected.kind() == ErrorKind::not_found) return Error{"the X server has no such screen"};
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!std::getenv("DISPLAY") && wayland && *wayland) return Error{"the clipboard needs an X11 session"};
    return Error{"cannot connect to the X server (DISPLAY)"};
  }
  auto c = std::make_unique<Connection>(std::move(connected).value());
  const xcb_query_extension_reply_t* xfixes = c->x11.extension(&xcb_xfixes_id);
  if (!xfixes) return Error{"the X server lacks the XFIXES extension"};
  c->xfixes_event = xfixes->first_event;
  XcbReply version(xcb_xfixes_query_version_reply(c->xcb, xcb_xfixes_query_version(c->xcb, 5, 0), nullptr));
  if (!version) return Error{"the X server's XFIXES extension does not answer"};
  // A piece and its request header must fit one request.
  const std::size_t request_bytes = std::size_t{xcb_get_maximum_request_length(c->xcb)} * 4;
  c->piece_bytes = std::min(kPieceBytes, request_bytes > 1024 ? request_bytes - 1024 : request_bytes / 2);
  c->window = xcb_generate_id(c->xcb);
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c->xcb, XCB_COPY_FROM_PARENT, c->window, c->x11.root(), -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  c->clipboard = c->atom("CLIPBOARD");
  c->targets = c->atom("TARGETS");
  c->utf8_string = c->atom("UTF8_STRING");
  c->text_plain = c->atom("text/plain;charset=utf-8");
  c->png = c->atom("image/png");
  c->bmp = c->atom("image/bmp");
  c->uri_list = c->atom("text/uri-list");
  c->copied_files = c->atom("x-special/gnome-copied-files");
  c->incr = c->atom("INCR");
  c->property = c->atom("ZEMBRIK_CLIPBOARD");
  xcb_xfixes_select_selection_input(c->xcb, c->window, c->clipboard,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  c->x11.flush();
  return std::unique_ptr<Clipboard>(new Clipboard(std::move(c)));
}

Clipboard::Clipboard(std::unique_ptr<Connection> connection) : c_(std::move(connection)) {}
Clipboard::~Clipboard() = default;

void Clipboard::pump(std::chrono::milliseconds limit, int wake_fd) { c_->pump(Clock::now() + limit, wake_fd, {}); }

std::uint32_t Clipboard::changes() const { return c_->changes.load(); }

std::optional<std::string> Clipboard::read(Format format, std::size_t max_bytes, std::chrono::milliseconds limit,
                                           int wake_fd) {
  if (!c_->offered.empty() && !c_->still_owner()) c_->offered.clear();
  if (!c_->offered.empty()) {
    const auto own = c_->offered.find(format);
    if (own == c_->offered.end() || own->second->size() > max_bytes) return std::nullopt;
    return *own->second;
  }
  const auto deadline = Clock::now() + limit;
  std::string data;
  // Only targets the owner lists are asked for: some owners answer any
  // target with whatever they hold.
  std::vector<xcb_atom_t> wanted = c_->targets_of(format);
  if (format == Format::file_list) wanted = {c_->uri_list};
  std::vector<xcb_atom_t> listed;
  switch (c_->convert(c_->targets, 32, kMaxTargetsBytes, deadline, wake_fd, data)) {
    case Connection::Outcome::got:
      listed.resize(data.size() / sizeof(xcb_atom_t));
      std::memcpy(listed.data(), data.data(), listed.size() * sizeof(xcb_atom_t));
      std::erase_if(wanted, [&](xcb_atom_t t) { return std::find(listed.begin(), listed.end(), t) == listed.end(); });
      break;
    case Connection::Outcome::refused: break;  // an owner without a list: ask for each
    case Connection::Outcome::failed: return std::nullopt;
  }
  for (const xcb_atom_t target : wanted) {
    switch (c_->convert(target, 8, max_bytes, deadline, wake_fd, data)) {
      case Connection::Outcome::got: return data;
      case Connection::Outcome::failed: return std::nullopt;
      case Connection::Outcome::refused: break;
    }
  }
  return std::nullopt;
}

Status Clipboard::offer(Offer offer) {
  if (offer.empty()) return Error{"nothing to offer"};
  for (const auto& entry : offer)
    if (entry.second.size() > kMaxOfferBytes) return Error{"the data is too large to offer"};
  c_->offered.clear();
  for (auto& [format, data] : offer) c_->offered[format] = std::make_shared<const std::string>(std::move(data));
  xcb_set_selection_owner(c_->xcb, c_->window, c_->clipboard, XCB_CURRENT_TIME);
  if (!c_->still_owner()) {
    c_->offered.clear();
    return Error{"the X server did not give us the clipboard"};
  }
  return {};
}

}  // namespace platform
