#include "core/quit.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/app.h"
#include "state/history.h"
#include "base/log.h"
#include "core/base.h"
#include "terminal/terminal_services.h"

namespace corvix::quit {

namespace {

constexpr std::string_view kLogTarget = "corvix_lib";

struct SessionClosers {
  std::mutex mutex;
  std::vector<SessionCloser> closers;
};

std::shared_ptr<SessionClosers> closers_of(App& app) {
  static std::mutex creating;
  std::lock_guard lock(creating);
  auto closers = app.state<SessionClosers>();
  if (!closers) {
    closers = std::make_shared<SessionClosers>();
    app.manage(closers);
  }
  return closers;
}

// Exits once: when the last closer is done or the limit passes, whichever is
// first. The timer is only touched on the strand.
struct QuitTask : std::enable_shared_from_this<QuitTask> {
  QuitTask(App& app, std::size_t pending)
      : app(app), pending(pending), strand(boost::asio::make_strand(app.runtime())), limit(strand) {}

  void start(std::chrono::milliseconds after) {
    boost::asio::post(strand, [self = shared_from_this(), after] {
      if (self->exited) return;
      self->limit.expires_after(after);
      self->limit.async_wait([self](const boost::system::error_code& error) {
        if (!error) self->exit();
      });
    });
  }
  void closer_done() {
    if (pending.fetch_sub(1) == 1) boost::asio::post(strand, [self = shared_from_this()] { self->exit(); });
  }
  void exit() {
    if (exited) return;
    exited = true;
    limit.cancel();
    app.request_exit(0);
  }

  App& app;
  std::atomic<std::size_t> pending;
  boost::asio::strand<boost::asio::thread_pool::executor_type> strand;
  boost::asio::steady_timer limit;
  bool exited = false;
};

void write_pending_history(App& app) {
  if (const Status flushed = history::history_flush(app); !flushed)
    log::warn(kLogTarget, "[history] 退出前写入命令历史失败: " + flushed.error());
}

// Only services that exist: nothing is made on the way out.
void end_local_terminals(App& app) {
  if (const auto services = app.state<TerminalServices>()) services->ptys().kill_all();
}

}  // namespace

void add_session_closer(App& app, SessionCloser closer) {
  const auto closers = closers_of(app);
  std::lock_guard lock(closers->mutex);
  closers->closers.push_back(std::move(closer));
}

void confirm_close(App& app, std::chrono::milliseconds limit) {
  end_local_terminals(app);
  // The history goes first: nothing that waits on a peer may cost it.
  write_pending_history(app);

  std::vector<SessionCloser> closers;
  {
    const auto registered = closers_of(app);
    std::lock_guard lock(registered->mutex);
    closers = registered->closers;
  }
  auto task = std::make_shared<QuitTask>(app, closers.size());
  if (closers.empty()) {
    boost::asio::post(task->strand, [task] { task->exit(); });
    return;
  }
  task->start(limit);
  for (SessionCloser& close : closers)
    boost::asio::post(app.runtime(), [task, close = std::move(close)] { close([task] { task->closer_done(); }); });
}

void on_main_window_destroyed(App& app) {
  if (const auto services = app.state<TerminalServices>()) {
    services->ptys().kill_all();
    services->logs().close_all();
    services->recordings().stop_all();
  }
  write_pending_history(app);
}

}  // namespace corvix::quit
