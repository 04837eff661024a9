#include "host/desktop/desktop_program.h"
#include "host/desktop/desktop_entry.h"

#include <gtk/gtk.h>

#include "system/autostart.h"
#include "core/event_names.h"
#include "base/log.h"
#include "core/base.h"
#include "platform/process.h"
#include "core/quit.h"
#include "core/data_dir.h"
#include "state/state_file.h"
#include "host/desktop/tray_menu.h"
#include "host/desktop/x11_window_id.h"
#include "desk/commands.h"
#include "host/desktop/viewer_messages.h"
#include "rdp/commands.h"

namespace corvix::host {

namespace {

constexpr std::string_view kTrayTarget = "corvix_lib::tray";
constexpr std::string_view kMainWindow = "main";

}  // namespace

Result<std::unique_ptr<DesktopProgram>> DesktopProgram::open(App& app, bridge::CallHandler handler,
                                                             const bridge::Assets& assets, Options options) {
  auto host = DesktopHost::create(app.events(), assets, std::move(handler));
  if (!host) return host.failure();
  if (const Status opened = host.value()->open_window(kMainWindow); !opened) return opened.failure();
  std::unique_ptr<DesktopProgram> program(new DesktopProgram(app, std::move(host).value()));
  program->setup(options);
  return program;
}

DesktopProgram::DesktopProgram(App& app, std::unique_ptr<DesktopHost> host)
    : app_(app), host_(std::move(host)), self_(std::make_shared<DesktopProgram*>(this)) {}

DesktopProgram::~DesktopProgram() {
  app_.set_exit_handler({});
  if (watcher_) watcher_->stop();
  self_.reset();
}

void DesktopProgram::setup(const Options& options) {
  const std::weak_ptr<DesktopProgram*> self = self_;
  const auto on_main = [self](void (*action)(DesktopProgram&)) {
    run_on_main_thread([self, action] {
      if (const auto program = self.lock()) action(**program);
    });
  };

  app_.set_exit_handler([self](int code) {
    run_on_main_thread([self, code] {
      if (const auto program = self.lock()) (*program)->exit(code);
    });
  });

  const std::string language = store::load_state().language;

  instance::WatcherActions actions;
  actions.show_window = [on_main] { on_main([](DesktopProgram& program) { program.show_main_window_from_tray(); }); };
  actions.exit_app = [this] { app_.request_exit(0); };
  watcher_ = instance::register_instance(app_, std::move(actions), options.instance);
  // An elevated start registers start at logon again when the entry is gone.
  // There is no virtual display driver to pre-install here.
  if (platform::is_elevated()) register_autostart_at_start(app_);

  const std::filesystem::path icon_dir = options.icon_dir.empty() ? store::data_dir() / "tray" : options.icon_dir;
  auto tray = Tray::create(language, icon_dir, [this](std::string_view item) { on_tray_menu_event(item); });
  if (tray)
    tray_ = std::move(tray).value();
  else
    log::error(kTrayTarget, "[tray] 托盘图标创建失败（不影响主界面）: " + tray.error());

  GtkWindow* window = host_->window(kMainWindow);
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<DesktopProgram*>(data)->on_close_request();
                     return TRUE;
                   }),
                   this);
  // RDP clients and desk viewers are embedded into the main window as X11 children.
  if (const auto xid = x11_window_id(window)) {
    rdp::on_main_window_ready(app_, *xid);
    desk::on_main_window_ready(app_, *xid);
  }
  watch_viewer_messages(window, [&app = app_](std::uint32_t message) { desk::on_main_window_message(app, message); });
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     quit::on_main_window_destroyed(*static_cast<App*>(data));
                   }),
                   &app_);
}

int DesktopProgram::run() {
  host_->run();
  return exit_code_;
}

bool DesktopProgram::show_main_window() {
  GtkWindow* window = host_->window(kMainWindow);
  if (!window) return false;
  gtk_window_deiconify(window);
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
  return true;
}

void DesktopProgram::show_main_window_from_tray() {
  if (show_main_window()) app_.emit(events::kAppFromTray, record::Json());
}

void DesktopProgram::hide_main_window_to_tray() {
  GtkWindow* window = host_->window(kMainWindow);
  if (!window) {
    log::warn(kTrayTarget, "[tray] 找不到主窗口，放弃缩到托盘");
    return;
  }
  gtk_widget_hide(GTK_WIDGET(window));
  log::info(kTrayTarget, "[tray] 主窗口已缩到托盘");
  app_.emit(events::kAppToTray, record::Json());
}

void DesktopProgram::on_tray_menu_event(std::string_view item) {
  if (item == tray::kShowItem) return show_main_window_from_tray();
  if (item == tray::kExitItem) {
    show_main_window();
    app_.emit(events::kAppRequestExit, record::Json());
    return;
  }
  log::debug(kTrayTarget, "[tray] 未处理的菜单项: " + std::string(item));
}

void DesktopProgram::on_close_request() {
  if (tray_ && tray_->shown()) return hide_main_window_to_tray();
  app_.emit(events::kAppCloseRequest, record::Json());
}

void DesktopProgram::exit(int code) {
  exit_code_ = code;
  if (GtkWindow* window = host_->window(kMainWindow)) gtk_widget_destroy(GTK_WIDGET(window));
  host_->quit();
}

}  // namespace corvix::host

extern "C" int corvix_desktop_main(corvix::App& app, corvix::bridge::CallHandler handler,
                                   const corvix::bridge::Assets& assets) {
  auto program = corvix::host::DesktopProgram::open(app, std::move(handler), assets);
  if (!program) {
    corvix::log::error("corvix::host", program.error());
    return 1;
  }
  return program.value()->run();
}
