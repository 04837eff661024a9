#include "host/desktop/page_facilities.h"

#include <gtk/gtk.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/record/record.h"
#include "host/desktop/clipboard_text.h"
#include "host/desktop/desktop_host.h"
#include "host/desktop/file_dialogs.h"
#include "system/open_link.h"
#include "host/desktop/window_controls.h"

namespace corvix::host {

struct WindowTarget {
  std::optional<std::string> label;
};
struct WindowSize {
  std::optional<std::string> label;
  std::int32_t width = 0;
  std::int32_t height = 0;
};
struct WindowPosition {
  std::optional<std::string> label;
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct WindowSwitch {
  std::optional<std::string> label;
  bool on = false;
};
struct WindowOpen {
  std::string label;
  std::string query;
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string title;
  bool decorated = true;
  bool resizable = true;
  bool alwaysOnTop = false;
  bool skipTaskbar = false;
  bool focus = true;
  bool transparent = false;
};
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};
struct DialogOptions {
  std::optional<std::string> defaultPath;
  std::vector<DialogFilter> filters;
};
struct ClipboardWrite {
  std::string text;
};
struct LinkOpen {
  std::string url;
};

}  // namespace corvix::host

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::host::WindowTarget, label);
ZEMBRIK_RECORD(corvix::host::WindowSize, label, width, height);
ZEMBRIK_RECORD(corvix::host::WindowPosition, label, x, y);
ZEMBRIK_RECORD(corvix::host::WindowSwitch, label, on);
ZEMBRIK_RECORD(corvix::host::WindowOpen, label, (query, defaulted), x, y, width, height, (title, defaulted),
               (decorated, defaulted), (resizable, defaulted), (alwaysOnTop, defaulted), (skipTaskbar, defaulted),
               (focus, defaulted), (transparent, defaulted));
ZEMBRIK_RECORD(corvix::host::DialogFilter, name, extensions);
ZEMBRIK_RECORD(corvix::host::DialogOptions, defaultPath, (filters, defaulted));
ZEMBRIK_RECORD(corvix::host::ClipboardWrite, text);
ZEMBRIK_RECORD(corvix::host::LinkOpen, url);

}  // namespace zembrik::record

namespace corvix::host {

namespace {

using bridge::Answer;
using bridge::Json;
using bridge::Outcome;
using bridge::Reply;

struct Context {
  PageFacilities& facilities;
  std::string_view caller;
  Reply reply;

  void ok(const Json& result = nullptr) const { reply({Outcome::ok, result.dump()}); }
  void fail(const std::string& message, Outcome outcome = Outcome::failed) const {
    reply({outcome, Json(message).dump()});
  }
  // The window named by `label`, else the caller's; null (and answered) when there is none.
  GtkWindow* window(const std::optional<std::string>& label) const {
    const std::string_view wanted = label ? std::string_view(*label) : caller;
    GtkWindow* found = facilities.host().window(wanted);
    if (!found) fail("there is no window " + std::string(wanted));
    return found;
  }
};

DialogRequest dialog_request(DialogKind kind, const DialogOptions& options) {
  DialogRequest request{kind, options.defaultPath.value_or(""), {}};
  for (const DialogFilter& filter : options.filters) request.filters.push_back({filter.name, filter.extensions});
  return request;
}

template <DialogKind kind>
void choose(const Context& context, const DialogOptions& options) {
  GtkWindow* parent = context.window(std::nullopt);
  if (!parent) return;
  choose_path(parent, dialog_request(kind, options), [reply = context.reply](Result<std::optional<std::string>> got) {
    if (!got) return reply({Outcome::failed, Json(got.error()).dump()});
    reply({Outcome::ok, got.value() ? Json(*got.value()).dump() : Json(nullptr).dump()});
  });
}

template <void (*action)(GtkWindow*)>
void on_window(const Context& context, const WindowTarget& target) {
  if (GtkWindow* window = context.window(target.label)) {
    action(window);
    context.ok();
  }
}

template <bool (*query)(GtkWindow*)>
void ask_window(const Context& context, const WindowTarget& target) {
  if (GtkWindow* window = context.window(target.label)) context.ok(query(window));
}

template <void (*action)(GtkWindow*, bool)>
void switch_window(const Context& context, const WindowSwitch& args) {
  if (GtkWindow* window = context.window(args.label)) {
    action(window, args.on);
    context.ok();
  }
}

void close_window(GtkWindow* window) { gtk_window_close(window); }

void geometry(const Context& context, const WindowTarget& target) {
  GtkWindow* window = context.window(target.label);
  if (!window) return;
  const WindowGeometry g = window_geometry(window);
  context.ok(Json{{"x", g.x}, {"y", g.y}, {"width", g.width}, {"height", g.height}, {"scale", g.scale}});
}

void monitor(const Context& context, const WindowTarget& target) {
  GtkWindow* window = context.window(target.label);
  if (!window) return;
  WindowGeometry m;
  if (!monitor_geometry(window, m)) return context.fail("the display reports no monitor");
  // Without a compositor a see-through window shows black where its page is clear.
  const bool composited = gdk_screen_is_composited(gtk_window_get_screen(window));
  context.ok(Json{{"x", m.x}, {"y", m.y}, {"width", m.width}, {"height", m.height}, {"scale", m.scale},
                  {"composited", composited}});
}

void resize(const Context& context, const WindowSize& args) {
  if (args.width < 1 || args.height < 1 || args.width > 100'000 || args.height > 100'000)
    return context.fail("the window size is out of range", Outcome::bad_arguments);
  if (GtkWindow* window = context.window(args.label)) {
    set_window_size(window, args.width, args.height);
    context.ok();
  }
}

void move(const Context& context, const WindowPosition& args) {
  if (GtkWindow* window = context.window(args.label)) {
    set_window_position(window, args.x, args.y);
    context.ok();
  }
}

void open(const Context& context, const WindowOpen& args) {
  WindowOptions options;
  options.query = args.query;
  options.title = args.title;
  if (args.x && args.y) options.position = std::array{*args.x, *args.y};
  options.width = args.width;
  options.height = args.height;
  options.min_width = 0;
  options.min_height = 0;
  options.decorated = args.decorated;
  options.resizable = args.resizable;
  options.always_on_top = args.alwaysOnTop;
  options.skip_taskbar = args.skipTaskbar;
  options.focus = args.focus;
  options.transparent = args.transparent;
  if (const Status opened = context.facilities.host().open_window(args.label, options); !opened)
    return context.fail(opened.error(), Outcome::bad_arguments);
  context.ok(args.label);
}

void write_clipboard(const Context& context, const ClipboardWrite& args) {
  write_clipboard_text(args.text);
  context.ok();
}

void read_clipboard(const Context& context, const WindowTarget&) {
  read_clipboard_text([reply = context.reply](Result<std::string> text) {
    if (!text) return reply({Outcome::failed, Json(text.error()).dump()});
    reply({Outcome::ok, Json(text.value()).dump()});
  });
}

void open_link(const Context& context, const LinkOpen& args) {
  if (const Status opened = system::open_web_link(args.url); !opened) return context.fail(opened.error());
  context.ok();
}

using Operation = void (*)(const Context&, const Json& arguments);

template <class Args, void (*body)(const Context&, const Args&)>
void run(const Context& context, const Json& arguments) {
  Result<Args> args = record::from_value<Args>(arguments);
  if (!args) return context.fail(args.error(), Outcome::bad_arguments);
  body(context, args.value());
}

struct Entry {
  std::string_view name;
  Operation operation;
};

constexpr std::array kOperations{
    Entry{"dialog_open_file", run<DialogOptions, choose<DialogKind::open_file>>},
    Entry{"dialog_open_folder", run<DialogOptions, choose<DialogKind::open_folder>>},
    Entry{"dialog_save_file", run<DialogOptions, choose<DialogKind::save_file>>},
    Entry{"window_minimize", run<WindowTarget, on_window<minimize_window>>},
    Entry{"window_toggle_maximize", run<WindowTarget, on_window<toggle_maximize_window>>},
    Entry{"window_is_maximized", run<WindowTarget, ask_window<window_maximized>>},
    Entry{"window_is_fullscreen", run<WindowTarget, ask_window<window_fullscreen>>},
    Entry{"window_set_fullscreen", run<WindowSwitch, switch_window<set_window_fullscreen>>},
    Entry{"window_set_always_on_top", run<WindowSwitch, switch_window<set_window_always_on_top>>},
    Entry{"window_show", run<WindowTarget, on_window<show_window>>},
    Entry{"window_hide", run<WindowTarget, on_window<hide_window>>},
    Entry{"window_focus", run<WindowTarget, on_window<focus_window>>},
    Entry{"window_close", run<WindowTarget, on_window<close_window>>},
    Entry{"window_geometry", run<WindowTarget, geometry>},
    Entry{"window_monitor", run<WindowTarget, monitor>},
    Entry{"window_set_size", run<WindowSize, resize>},
    Entry{"window_set_position", run<WindowPosition, move>},
    Entry{"window_open", run<WindowOpen, open>},
    Entry{"clipboard_write_text", run<ClipboardWrite, write_clipboard>},
    Entry{"clipboard_read_text", run<WindowTarget, read_clipboard>},
    Entry{"open_url", run<LinkOpen, open_link>},
};

}  // namespace

void PageFacilities::handle(std::string_view caller, bridge::Call call) {
  const Context context{*this, caller, std::move(call.reply)};
  const Json* arguments = std::get_if<Json>(&call.payload);
  if (!arguments || !arguments->is_object()) return context.fail("the arguments must be a JSON object", Outcome::bad_arguments);
  for (const Entry& entry : kOperations)
    if (entry.name == call.command) return entry.operation(context, *arguments);
  context.fail("window facility " + call.command + " not found", Outcome::not_found);
}

}  // namespace corvix::host
