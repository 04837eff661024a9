// Stands in for `corvix --desk-view` in the window tests: reads the ticket
// from "--ticket-fd N", opens a window of the viewer's class (a child of the
// "--embed" parent, else top-level) carrying _NET_WM_PID, marks its first
// picture, and answers the viewer messages. What it saw goes to the file
// named by FAKE_VIEWER_OUT, one line each: "ticket <t>", "message <m> <v>".
// A fullscreen-on message makes it post exit-fullscreen to its parent, as
// Esc does in the real viewer. With FAKE_VIEWER_PRESENT_FLAG naming a file,
// the first picture is marked only once that file exists; with
// FAKE_VIEWER_WINDOW_FLAG naming one, the window is made only once that file
// exists, and "window" noted once it is mapped.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/x11_connection.h"

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t out = reply ? reply->atom : 0;
  std::free(reply);
  return out;
}

void note(const std::string& line) {
  const char* path = std::getenv("FAKE_VIEWER_OUT");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t parent = 0;
  int x = 0, y = 0, w = 640, h = 480;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--ticket-fd") {
      const int fd = std::atoi(argv[++i]);
      std::string ticket;
      char buffer[256];
      ssize_t n;
      while (ticket.size() < 4096 && (n = ::read(fd, buffer, sizeof buffer)) > 0) ticket.append(buffer, n);
      ::close(fd);
      note("ticket " + ticket);
    } else if (name == "--embed") {
      unsigned long p = 0;
      if (std::sscanf(argv[++i], "%lx,%d,%d,%d,%d", &p, &x, &y, &w, &h) == 5) parent = static_cast<std::uint32_t>(p);
    }
  }
  if (const char* flag = std::getenv("FAKE_VIEWER_WINDOW_FLAG"))
    for (int waited = 0; ::access(flag, F_OK) != 0 && waited < 1200; ++waited) ::usleep(50'000);
  auto connected = platform::X11Connection::open();
  if (!connected) return 1;
  xcb_connection_t* c = connected.value().get();
  const xcb_screen_t* screen = &connected.value().screen();
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, parent ? parent : screen->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const char classes[] = "ZembrikDeskViewW\0ZembrikDeskViewW";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof classes, classes);
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_map_window(c, window);
  if (std::getenv("FAKE_VIEWER_WINDOW_FLAG")) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the map is done
    note("window");
  }
  const xcb_atom_t first_present = atom(c, "ZembrikDeskFirstPresent");
  // As a viewer whose agent fell back to plain TCP, whose user typed ä on a
  // layout the input channel has no code for, and whose stream then stopped.
  const xcb_atom_t plain_picture = atom(c, "ZembrikDeskPlainPicture");
  const xcb_atom_t unsendable_key = atom(c, "ZembrikDeskUnsendableKey");
  const xcb_atom_t interrupted = atom(c, "ZembrikDeskPictureInterrupted");
  const char* present_flag = std::getenv("FAKE_VIEWER_PRESENT_FLAG");
  bool presented = false;
  const auto present_when_due = [&] {
    if (presented || (present_flag && ::access(present_flag, F_OK) != 0)) return;
    const std::uint32_t one = 1;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, first_present, XCB_ATOM_CARDINAL, 32, 1, &one);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, plain_picture, XCB_ATOM_CARDINAL, 32, 1, &one);
    const std::uint32_t a_umlaut = 0xE4;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, unsendable_key, XCB_ATOM_CARDINAL, 32, 1, &a_umlaut);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, interrupted, XCB_ATOM_CARDINAL, 32, 1, &one);
    presented = true;
  };
  present_when_due();
  xcb_flush(c);
  const xcb_atom_t message_type = atom(c, "ZEMBRIK_VIEWER_MESSAGE");
  for (;;) {
    xcb_generic_event_t* event = xcb_poll_for_event(c);
    if (!event) {
      if (xcb_connection_has_error(c)) break;
      present_when_due();
      xcb_flush(c);
      pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
      ::poll(&ready, 1, presented ? -1 : 50);
      continue;
    }
    const auto type = event->response_type & 0x7F;
    if (type == XCB_CLIENT_MESSAGE) {
      const auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
      if (m->type == message_type) {
        note("message " + std::to_string(m->data.data32[0]) + " " + std::to_string(m->data.data32[1]));
        if (m->data.data32[0] == 0x8002 && m->data.data32[1] == 1 && parent) {
          xcb_client_message_event_t out{};
          out.response_type = XCB_CLIENT_MESSAGE;
          out.format = 32;
          out.window = parent;
          out.type = message_type;
          out.data.data32[0] = 0x8003;
          xcb_send_event(c, 0, parent, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&out));
          xcb_flush(c);
        }
      }
    } else if (type == XCB_DESTROY_NOTIFY) {
      std::free(event);
      break;
    }
    std::free(event);
  }
  return 0;
}
