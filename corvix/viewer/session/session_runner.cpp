#include "session/session_runner.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include "base/log.h"
#include "log_targets.h"
#include "session/input_channel.h"
#include "session/relay_channel.h"
#include "session/side_channels.h"
#include "session/stats_report.h"
#include "stream/stream_channel.h"

namespace corvix::viewer::session {
namespace {

namespace asio = boost::asio;

void spawn(asio::thread_pool& runtime, SessionHandle& handle, std::string name,
           std::function<asio::awaitable<void>(asio::any_io_executor)> make) {
  auto strand = asio::make_strand(runtime.get_executor());
  auto abort = std::make_shared<asio::cancellation_signal>();
  {
    std::lock_guard hold(handle.live->lock);
    ++handle.live->count;
  }
  // The completion owns the signal, so the slot outlives the task.
  asio::co_spawn(strand, make(strand), asio::bind_cancellation_slot(abort->slot(), [abort, name, live = handle.live](
                                                                                     std::exception_ptr failed) {
                   {
                     std::lock_guard hold(live->lock);
                     --live->count;
                     live->ended.notify_all();
                   }
                   if (!failed) return;
                   try {
                     std::rethrow_exception(failed);
                   } catch (const boost::system::system_error& error) {
                     if (error.code() != asio::error::operation_aborted)
                       zembrik::log::error(kViewerTarget, "[desk-view] " + name + " 任务异常结束：" + error.what());
                   } catch (const std::exception& error) {
                     zembrik::log::error(kViewerTarget, "[desk-view] " + name + " 任务异常结束：" + error.what());
                   }
                 }));
  handle.tasks.push_back(TaskHandle{std::move(name), strand, std::move(abort)});
}

}  // namespace

SessionHandle run_viewer_session(asio::thread_pool& runtime, SessionLinks links) {
  SessionHandle handle;
  handle.stop = std::make_shared<StopSignal>();
  const auto& settings = links.settings;
  Status usable = check_room_and_ticket(settings.room, settings.token);
  if (usable) usable = check_relay_transport(settings.relay_base, settings.allow_plain_ws);
  if (!usable) {
    zembrik::log::error(kViewerTarget, "[desk-view] 不连接中继：" + usable.error());
    if (links.events) links.events(StatusEvent{"会话未启动：" + usable.error()});
    return handle;
  }

  stream::StreamChannelLinks stream{links.settings, links.stats,    links.decode, links.events,
                                    links.decoder,  links.commands, handle.stop,  &runtime};
  spawn(runtime, handle, "stream", [stream = std::move(stream)](asio::any_io_executor) mutable {
    return stream::run_stream_channel(std::move(stream));
  });
  InputChannelLinks input{links.settings, links.stats, links.decode, links.events, links.commands, handle.stop};
  spawn(runtime, handle, "input", [input = std::move(input)](asio::any_io_executor) mutable {
    return run_input_channel(std::move(input));
  });
  std::vector<ChannelTask> channels;
  if (links.clipboard) channels = side_channel_tasks(runtime.get_executor(), links.clipboard);
  for (auto& more : links.more_channels) channels.push_back(std::move(more));
  for (auto& channel : channels) {
    ChannelContext context{links.settings, links.stats, links.events, handle.stop, &runtime};
    spawn(runtime, handle, channel.name, [run = channel.run, context = std::move(context)](asio::any_io_executor) {
      return run(context);
    });
  }
  if (settings.report_url) {
    ReportLinks report{*settings.report_url, settings.report_host, links.stats, links.decode, handle.stop};
    spawn(runtime, handle, "report", [report = std::move(report)](asio::any_io_executor) mutable {
      return run_stats_report(std::move(report));
    });
    spawn(runtime, handle, "probe", [commands = links.commands, stop = handle.stop](asio::any_io_executor) {
      return run_input_probe(commands, stop);
    });
  }
  return handle;
}

void stop_viewer_session(SessionHandle handle) {
  if (handle.stop) handle.stop->raise();
  for (auto& task : handle.tasks)
    asio::post(task.strand, [abort = task.abort] { abort->emit(asio::cancellation_type::terminal); });
}

bool wait_session_tasks(const SessionHandle& handle, std::chrono::milliseconds limit) {
  std::unique_lock hold(handle.live->lock);
  return handle.live->ended.wait_for(hold, limit, [&] { return handle.live->count == 0; });
}

SessionRuntime::SessionRuntime(SessionLinks links) : handle_(run_viewer_session(runtime_, std::move(links))) {}

SessionRuntime::~SessionRuntime() {
  stop_viewer_session(handle_);
  wait_session_tasks(handle_, std::chrono::seconds(1));
  runtime_.stop();
  runtime_.join();
}

}  // namespace corvix::viewer::session
