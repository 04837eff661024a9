#include "host/desktop/desktop_host.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "bridge/note.h"
#include "core/base.h"
#include "host/desktop/page_facilities.h"
#include "host/desktop/window_controls.h"

namespace corvix::host {

namespace {

constexpr std::string_view kHostTarget = "corvix::host";
constexpr const char* kScheme = "corvix";
constexpr const char* kNoteHandler = "corvixNote";  // window.webkit.messageHandlers.corvixNote
constexpr std::string_view kOrigin = "corvix://localhost/";
constexpr std::string_view kCallPrefix = "/__ipc/";
constexpr std::string_view kFacilityPrefix = "/__host/";
constexpr std::string_view kOwnOrigin = "corvix://localhost";
constexpr std::size_t kMaxLabel = 64;
constexpr std::size_t kMaxQuery = 4096;
constexpr gsize kMaxBody = 64 * 1024 * 1024;

}  // namespace

// Owned by the host and used only on the main thread. The scheme handler and
// pending event deliveries hold it weakly: either may outlive the host.
struct HostState {
  struct OpenWindow {
    std::string label;
    GtkWidget* window;
    WebKitWebView* view;
  };

  HostState(bridge::EventHub& hub, const bridge::Assets& page_assets, bridge::CallHandler on_call)
      : events(hub), assets(page_assets), handler(std::move(on_call)) {}
  ~HostState() {
    g_clear_object(&content);
    g_clear_object(&context);
    g_main_loop_unref(loop);
  }
  HostState(const HostState&) = delete;
  HostState& operator=(const HostState&) = delete;

  bridge::EventHub& events;
  const bridge::Assets& assets;
  bridge::CallHandler handler;
  PageFacilities* facilities = nullptr;  // set while the host lives
  std::uint64_t subscription = 0;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<OpenWindow> windows;
};

namespace {

bool on_our_origin(const char* uri) { return uri && std::string_view(uri).starts_with(kOrigin); }

// A request that names an origin other than ours: a frame of another page, or
// a sandboxed frame ("null"). Only our own page may call.
bool from_a_foreign_frame(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  return origin && origin != kOwnOrigin;
}

std::string json_message(std::string message) { return bridge::Json(std::move(message)).dump(); }

void respond(WebKitURISchemeRequest* request, guint status, const char* content_type, std::string_view body,
             bool with_policy = false) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, soup_status_get_phrase(status));
  // The content type sets the MIME type; only the headers make it visible to fetch().
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  if (with_policy)
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(bridge::content_security_policy()).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// An answer on its way to the main thread, with the request it finishes.
struct Finish {
  WebKitURISchemeRequest* request;
  bridge::Answer answer;
};

void finish_on_main_thread(WebKitURISchemeRequest* request, bridge::Answer answer) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* finish = static_cast<Finish*>(data);
        respond(finish->request, static_cast<guint>(bridge::http_status(finish->answer.outcome)), "application/json",
                finish->answer.json);
        return G_SOURCE_REMOVE;
      },
      new Finish{request, std::move(answer)},
      [](gpointer data) {
        auto* finish = static_cast<Finish*>(data);
        g_object_unref(finish->request);
        delete finish;
      });
}

// Holds the request until the call answers; a call dropped unanswered fails
// rather than leaving the page waiting.
class PendingCall {
 public:
  explicit PendingCall(WebKitURISchemeRequest* request)
      : request_(static_cast<WebKitURISchemeRequest*>(g_object_ref(request))) {}
  ~PendingCall() { answer({bridge::Outcome::failed, json_message("the command gave no answer")}); }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  // The first answer wins; later ones are dropped.
  void answer(bridge::Answer answer) {
    if (WebKitURISchemeRequest* request = request_.exchange(nullptr)) finish_on_main_thread(request, std::move(answer));
  }

 private:
  std::atomic<WebKitURISchemeRequest*> request_;
};

// The request body, read up to one byte past the limit so that the caller
// can tell an oversized body.
Result<std::string> read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  std::string body;
  if (!stream) return body;
  GError* error = nullptr;
  char chunk[64 * 1024];
  while (body.size() <= kMaxBody) {
    const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
    if (n <= 0) break;
    body.append(chunk, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  if (error) {
    std::string message = error->message;
    g_error_free(error);
    return Error{"cannot read the request body: " + message};
  }
  return body;
}

std::vector<bridge::Header> request_headers(SoupMessageHeaders* headers) {
  std::vector<bridge::Header> out;
  if (!headers) return out;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        static_cast<std::vector<bridge::Header>*>(data)->push_back({name, value});
      },
      &out);
  return out;
}

bool is_octet_stream(SoupMessageHeaders* headers) {
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  constexpr std::string_view kOctet = "application/octet-stream";
  return type && g_ascii_strncasecmp(type, kOctet.data(), kOctet.size()) == 0;
}

void serve_call(WebKitURISchemeRequest* request, std::string command, const bridge::CallHandler& handler) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!view || !on_our_origin(webkit_web_view_get_uri(view)) || from_a_foreign_frame(request))
    return respond(request, 403, "application/json", json_message("commands are only served to " + std::string(kOrigin)));

  Result<std::string> body = read_body(request);
  if (!body) return respond(request, 500, "application/json", json_message(body.error()));
  if (body.value().size() > kMaxBody)
    return respond(request, 413, "application/json", json_message("the request body is larger than 64 MiB"));

  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  bridge::Payload payload;
  if (is_octet_stream(headers)) {
    payload = bridge::RawBytes{std::move(body.value())};
  } else if (body.value().empty()) {
    payload = bridge::Json::object();
  } else if (bridge::nests_too_deep(body.value())) {
    return respond(request, 400, "application/json", json_message(std::string(bridge::kTooDeep)));
  } else {
    bridge::Json parsed = bridge::Json::parse(body.value(), nullptr, false);
    if (parsed.is_discarded())
      return respond(request, 400, "application/json", json_message("the arguments of " + command + " are not JSON"));
    payload = std::move(parsed);
  }

  auto pending = std::make_shared<PendingCall>(request);
  handler(bridge::Call{std::move(command), std::move(payload), request_headers(headers),
                             [pending](bridge::Answer answer) { pending->answer(std::move(answer)); }});
}

// The facilities serve only a page of our own origin in its own view.
void serve_facility(HostState& state, WebKitURISchemeRequest* request, std::string operation) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  std::string caller;
  for (const HostState::OpenWindow& window : state.windows)
    if (window.view == view) caller = window.label;
  if (!state.facilities || caller.empty() || from_a_foreign_frame(request))
    return respond(request, 403, "application/json", json_message("window facilities are only served to our own page"));
  serve_call(request, std::move(operation), [facilities = state.facilities, caller](bridge::Call call) {
    facilities->handle(caller, std::move(call));
  });
}

void serve_asset(HostState& state, WebKitURISchemeRequest* request, std::string_view path) {
  const bridge::Asset* asset = state.assets.find(path);
  if (!asset) return respond(request, 404, "text/plain; charset=utf-8", "not found");
  respond(request, 200, std::string(asset->content_type).c_str(), asset->bytes, true);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const std::shared_ptr<HostState> state = static_cast<std::weak_ptr<HostState>*>(data)->lock();
  if (!state) return respond(request, 503, "text/plain; charset=utf-8", "the host is closing");

  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return respond(request, 400, "text/plain; charset=utf-8", "malformed address");
  const bool local = g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
  const std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  if (!local) return respond(request, 404, "text/plain; charset=utf-8", "not found");

  const char* given = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view method = given ? given : "";
  if (method == "POST" && path.starts_with(kCallPrefix))
    return serve_call(request, path.substr(kCallPrefix.size()), state->handler);
  if (method == "POST" && path.starts_with(kFacilityPrefix))
    return serve_facility(*state, request, path.substr(kFacilityPrefix.size()));
  if (method == "GET") return serve_asset(*state, request, path);
  respond(request, 405, "text/plain; charset=utf-8", "method not allowed");
}

// Keeps every view on our origin: other navigations and new windows are ignored.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The framed page's host passes here for its frame; should the main frame
  // ever go there, `keep_on_our_origin` brings it back.
  if (on_our_origin(uri) || (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && bridge::may_be_framed(uri)))
    return FALSE;
  log::warn(kHostTarget, std::string("refused navigation to ") + (uri ? uri : "(none)"));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The view's own address is the main frame's: it stays on our origin.
void keep_on_our_origin(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || on_our_origin(uri)) return;
  log::warn(kHostTarget, std::string("refused navigation to ") + uri);
  webkit_web_view_stop_loading(view);
  webkit_web_view_load_uri(view, std::string(kOrigin).c_str());
}

void on_window_destroyed(GtkWidget* window, gpointer data) {
  auto* state = static_cast<HostState*>(data);
  std::erase_if(state->windows, [window](const HostState::OpenWindow& w) { return w.window == window; });
  if (state->windows.empty()) g_main_loop_quit(state->loop);
}

// Envelopes on their way to the pages, from any thread. Those that come while
// the main thread is busy are joined into one script, so a flood of terminal
// output costs the page a few evaluations instead of one per event.
class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  explicit Outbox(std::weak_ptr<HostState> state) : state_(std::move(state)) {}

  void post(const std::string& envelope) {
    bool first = false;
    {
      const std::lock_guard lock(mutex_);
      first = script_.empty();
      script_ += "window.__corvixDeliver && window.__corvixDeliver(" + envelope + ");";
    }
    // Later envelopes join the script that the first one's delivery takes.
    if (!first) return;
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<Outbox>*>(data))->deliver();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Outbox>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<Outbox>*>(data); });
  }

 private:
  void deliver() {
    std::string script;
    {
      const std::lock_guard lock(mutex_);
      script.swap(script_);
    }
    const std::shared_ptr<HostState> state = state_.lock();
    if (!state) return;
    for (const HostState::OpenWindow& window : state->windows)
      webkit_web_view_evaluate_javascript(window.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
  }

  const std::weak_ptr<HostState> state_;
  std::mutex mutex_;
  std::string script_;
};

// A note from the page through its message handler: a call whose answer
// nobody waits for.
void on_note(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return log::warn(kHostTarget, "a note that is not text was ignored");
  char* text = jsc_value_to_string(value);
  bridge::take_note(text, bridge::kPageNoteCommands, static_cast<HostState*>(data)->handler);
  g_free(text);
}

// A variable that is unset or empty names no display.
const char* display_variable(const char* name) {
  const char* value = g_getenv(name);
  return value && *value ? value : nullptr;
}

std::string no_display_message() {
  const char* x11 = display_variable("DISPLAY");
  const char* wayland = display_variable("WAYLAND_DISPLAY");
  if (!x11 && !wayland) return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  std::string message = "no display: GTK cannot open";
  if (x11) message += std::string(" DISPLAY=") + x11;
  if (wayland) message += std::string(" WAYLAND_DISPLAY=") + wayland;
  return message;
}

bool usable_label(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabel) return false;
  for (const char c : label)
    if (!g_ascii_isalnum(c) && c != '/' && c != ':' && c != '_' && c != '-') return false;
  return true;
}

// ZEMBRIK_PAGE_QUERY opens the page in a test mode (benchmarks under Xvfb):
// letters, digits, "=", "&" and "-" only, else nothing.
std::string page_query() {
  const char* given = g_getenv("ZEMBRIK_PAGE_QUERY");
  if (!given || !*given) return {};
  for (const char* c = given; *c; ++c)
    if (!g_ascii_isalnum(*c) && *c != '=' && *c != '&' && *c != '-') return {};
  return std::string("?") + given;
}

}  // namespace

Result<std::unique_ptr<DesktopHost>> DesktopHost::create(bridge::EventHub& events, const bridge::Assets& assets,
                                                         bridge::CallHandler handler) {
  // The main window runs on X11 so that RDP clients can be embedded in it.
  // Set once: GDK keeps its copy and drops (without freeing) an earlier one.
  static const bool x11_only = (gdk_set_allowed_backends("x11"), true);
  (void)x11_only;
  if (!gtk_init_check(nullptr, nullptr)) return Error{no_display_message()};

  auto state = std::make_shared<HostState>(events, assets, std::move(handler));
  // A context of our own, so that each host registers the scheme once.
  state->context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(
      state->context, kScheme, on_scheme_request, new std::weak_ptr<HostState>(state),
      [](gpointer data) { delete static_cast<std::weak_ptr<HostState>*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(state->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  state->content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(std::string(bridge::event_bridge_script()).c_str(),
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(state->content, script);
  webkit_user_script_unref(script);
  // The content manager is the state's own, so its handler never outlives the state.
  g_signal_connect(state->content, ("script-message-received::" + std::string(kNoteHandler)).c_str(),
                   G_CALLBACK(on_note), state.get());
  webkit_user_content_manager_register_script_message_handler(state->content, kNoteHandler);

  state->subscription = events.subscribe(
      [outbox = std::make_shared<Outbox>(state)](const std::string& envelope) { outbox->post(envelope); });
  return std::unique_ptr<DesktopHost>(new DesktopHost(std::move(state)));
}

DesktopHost::DesktopHost(std::shared_ptr<HostState> state)
    : state_(std::move(state)), facilities_(std::make_unique<PageFacilities>(*this)) {
  state_->facilities = facilities_.get();
}

DesktopHost::~DesktopHost() {
  state_->facilities = nullptr;
  state_->events.unsubscribe(state_->subscription);
  const std::vector<HostState::OpenWindow> open = state_->windows;
  for (const HostState::OpenWindow& window : open) gtk_widget_destroy(window.window);
}

Status DesktopHost::open_window(std::string_view label, const WindowOptions& options) {
  if (!usable_label(label)) return Error{"a window label is 1 to 64 letters, digits and / : _ -"};
  if (view(label)) return Error{"window " + std::string(label) + " is already open"};
  if (options.query.size() > kMaxQuery || options.query.find('#') != std::string::npos)
    return Error{"a window's query is at most 4096 bytes without \"#\""};
  if (options.width < 1 || options.height < 1) return Error{"a window's size must be positive"};

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry minimum{};
    minimum.min_width = options.min_width;
    minimum.min_height = options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  }
  if (!options.resizable) {
    // A fixed size as equal least and largest sizes: a window GTK counts as
    // not resizable takes its page's natural size (200 high for a web view)
    // in place of the size asked for.
    GdkGeometry fixed{};
    fixed.min_width = fixed.max_width = options.width;
    fixed.min_height = fixed.max_height = options.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &fixed,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_set_decorated(GTK_WINDOW(window), options.decorated);
  gtk_window_set_keep_above(GTK_WINDOW(window), options.always_on_top);
  // A window kept on top belongs to the main window: the window manager then
  // keeps it above the main window also while that is fullscreen and focused.
  if (GtkWindow* main = this->window("main"); options.always_on_top && main)
    gtk_window_set_transient_for(GTK_WINDOW(window), main);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), options.skip_taskbar);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), options.focus);
  if (options.position) gtk_window_move(GTK_WINDOW(window), (*options.position)[0], (*options.position)[1]);
  if (options.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
  }

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state_->context,
                                            "user-content-manager", state_->content, nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "notify::uri", G_CALLBACK(keep_on_our_origin), nullptr);
  if (options.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), state_.get());
  state_->windows.push_back({std::string(label), window, view});
  notify_window_changes(GTK_WINDOW(window), view);

  // Our own query, or the test mode that ZEMBRIK_PAGE_QUERY asks for.
  const std::string query = options.query.empty() ? page_query() : "?" + options.query;
  webkit_web_view_load_uri(view, (std::string(kOrigin) + query).c_str());
  gtk_widget_show_all(window);
  return {};
}

WebKitWebView* DesktopHost::view(std::string_view label) const {
  for (const HostState::OpenWindow& window : state_->windows)
    if (window.label == label) return window.view;
  return nullptr;
}

GtkWindow* DesktopHost::window(std::string_view label) const {
  for (const HostState::OpenWindow& window : state_->windows)
    if (window.label == label) return GTK_WINDOW(window.window);
  return nullptr;
}

void DesktopHost::run() {
  if (!state_->windows.empty()) g_main_loop_run(state_->loop);
}

void DesktopHost::quit() { g_main_loop_quit(state_->loop); }

void run_on_main_thread(std::function<void()> task) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace corvix::host
