#include "window/x11_events.h"

#include "base/unicode_text.h"

// Xlib's headers last: they define macros (Status, CursorShape) that would
// rename our own names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace corvix::viewer {
namespace {

void handle_button(X11Window& window, const XButtonEvent& button, bool down, WindowEvents& events) {
  switch (button.button) {
    case Button1:
      // A window manager focuses the main window for a click into an unfocused
      // one, with the click's own time, possibly after this request: the
      // current time outdates its request, so the picture keeps the focus.
      if (down) XSetInputFocus(window.display(), window.id(), RevertToParent, CurrentTime);
      events.on_button(PointerButton::left, down, button.x, button.y);
      break;
    case Button3:
      events.on_button(PointerButton::right, down, button.x, button.y);
      break;
    case Button4:
    case Button5:
      // One wheel notch is one press of button 4 (up) or 5 (down).
      events.on_button(button.button == Button4 ? PointerButton::wheel_up : PointerButton::wheel_down, down,
                       button.x, button.y);
      break;
    default:
      break;  // the middle button and the horizontal wheel stay here
  }
}

void handle_message(const X11Window& window, X11Window::XId protocols, const XClientMessageEvent& message,
                    WindowEvents& events) {
  if (message.message_type == protocols && static_cast<Atom>(message.data.l[0]) == window.delete_window()) {
    events.on_close_requested();
    return;
  }
  if (message.message_type != window.message_type() || message.format != 32) return;
  events.on_message(static_cast<std::uint32_t>(message.data.l[0]), static_cast<std::uint64_t>(message.data.l[1]));
}

void handle_key(XKeyEvent& key, bool down, WindowEvents& events) {
  const auto keysym = static_cast<std::uint32_t>(XLookupKeysym(&key, 0));
  events.on_key({keysym, key.keycode, down, (key.state & ControlMask) != 0, (key.state & Mod1Mask) != 0});
}

}  // namespace

X11EventSource::X11EventSource(X11Window& window)
    : window_(window), protocols_(XInternAtom(window.display(), "WM_PROTOCOLS", False)) {}

int X11EventSource::descriptor() const { return ConnectionNumber(window_.display()); }

bool X11EventSource::pending() const { return XPending(window_.display()) > 0; }

bool X11EventSource::handle_next(WindowEvents& events) {
  Display* display = window_.display();
  if (XPending(display) == 0) return false;
  XEvent event{};
  XNextEvent(display, &event);
  switch (event.type) {
    case ConfigureNotify:
      if (event.xconfigure.window == window_.id())
        events.on_resized(static_cast<std::uint32_t>(event.xconfigure.width),
                          static_cast<std::uint32_t>(event.xconfigure.height));
      break;
    case Expose:
      events.on_exposed(event.xexpose.count == 0);
      break;
    case KeyPress:
    case KeyRelease:
      handle_key(event.xkey, event.type == KeyPress, events);
      break;
    case MappingNotify:
      // The user switched layouts: look keys up in the new map.
      XRefreshKeyboardMapping(&event.xmapping);
      break;
    case ButtonPress:
    case ButtonRelease:
      handle_button(window_, event.xbutton, event.type == ButtonPress, events);
      break;
    case MotionNotify:
      // Only the newest of the queued moves is sent.
      while (XCheckTypedWindowEvent(display, window_.id(), MotionNotify, &event)) {
      }
      events.on_pointer_move(event.xmotion.x, event.xmotion.y);
      break;
    case FocusOut:
      if (event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer) events.on_focus_lost();
      break;
    case MapNotify:
      window_.note_mapped(true);
      break;
    case UnmapNotify:
      window_.note_mapped(false);
      break;
    case ClientMessage:
      handle_message(window_, protocols_, event.xclient, events);
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_.id()) events.on_destroyed();
      break;
    default:
      break;
  }
  return true;
}

std::optional<std::uint32_t> key_character(std::uint32_t keysym) {
  std::uint32_t code = 0;
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) code = keysym;
  if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) code = keysym - 0x01000000;
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return code;
}

std::string key_label(std::uint32_t keysym) {
  const auto code = key_character(keysym);
  if (!code) {
    const char* name = XKeysymToString(keysym);
    return name ? name : "?";
  }
  std::string text;
  zembrik::append_utf8(text, *code);
  return text;
}

}  // namespace corvix::viewer
