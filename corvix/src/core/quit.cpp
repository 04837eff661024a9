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
#include "core/base.h"

namespace corvix::quit {

namespace {

struct Endings {
  std::mutex mutex;
  std::vector<EndStep> steps;
  std::vector<SessionCloser> closers;
};

std::shared_ptr<Endings> endings_of(App& app) {
  static std::mutex creating;
  std::lock_guard lock(creating);
  auto endings = app.state<Endings>();
  if (!endings) {
    endings = std::make_shared<Endings>();
    app.manage(endings);
  }
  return endings;
}

void run_end_steps(App& app, Ending ending) {
  std::vector<EndStep> steps;
  {
    const auto endings = endings_of(app);
    std::lock_guard lock(endings->mutex);
    steps = endings->steps;
  }
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) (*step)(ending);
}

// Exits once: when the last closer is done or the limit passes, whichever is
// first. The timer is only touched on the strand.
struct QuitTask : std::enable_shared_from_this<QuitTask> {
  QuitTask(App& owner, std::size_t closers)
      : app(owner), pending(closers), strand(boost::asio::make_strand(owner.runtime())), limit(strand) {}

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

}  // namespace

void add_end_step(App& app, EndStep step) {
  const auto endings = endings_of(app);
  std::lock_guard lock(endings->mutex);
  endings->steps.push_back(std::move(step));
}

void add_session_closer(App& app, SessionCloser closer) {
  const auto endings = endings_of(app);
  std::lock_guard lock(endings->mutex);
  endings->closers.push_back(std::move(closer));
}

void confirm_close(App& app, std::chrono::milliseconds limit) {
  // The end steps go first: nothing that waits on a peer may cost them.
  run_end_steps(app, Ending::quit);

  std::vector<SessionCloser> closers;
  {
    const auto registered = endings_of(app);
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

void on_main_window_destroyed(App& app) { run_end_steps(app, Ending::window_destroyed); }

}  // namespace corvix::quit
