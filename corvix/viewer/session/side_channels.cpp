#include "session/side_channels.h"

#include "clip/clip_channel.h"
#include "files/file_channel.h"
#include "session/relay_channel.h"

namespace corvix::viewer::session {
namespace {

namespace asio = boost::asio;

struct SideLinks {
  SideLinks(const asio::any_io_executor& executor, std::shared_ptr<desk_clip::ClipboardWorker> board)
      : pulls(executor), clipboard(std::move(board)) {}
  files::PullLink pulls;
  std::shared_ptr<desk_clip::ClipboardWorker> clipboard;
};

asio::awaitable<Result<std::unique_ptr<files::ChannelTransport>>> open_transport(ws::BaseUrl base, std::string room,
                                                                                std::string channel,
                                                                                std::string token) {
  auto opened = co_await open_relay_channel(std::move(base), std::move(room), std::move(channel), std::move(token));
  if (!opened) co_return opened.failure();
  co_return std::unique_ptr<files::ChannelTransport>(
      std::make_unique<files::WsChannelTransport>(std::move(opened).value()));
}

files::ChannelOpener relay_opener(const ViewerSettings& settings, std::string_view channel) {
  return [base = settings.relay_base, room = settings.room, token = settings.token, channel = std::string(channel)] {
    return open_transport(base, room, channel, token);
  };
}

files::StopCheck stop_check(const ChannelContext& context) {
  return [stop = context.stop] { return stop->raised(); };
}

asio::awaitable<void> run_file_task(ChannelContext context, std::shared_ptr<SideLinks> side) {
  // Named, not temporaries in the co_await (g++ 12 destroys those twice).
  const auto cells = context.settings.cells.files;
  files::ChannelOpener open = relay_opener(context.settings, kFileChannel);
  files::StopCheck stopped = stop_check(context);
  co_await files::run_file_channel(std::move(open), *cells, side->pulls, std::move(stopped));
}

asio::awaitable<void> run_clip_task(ChannelContext context, std::shared_ptr<SideLinks> side) {
  const auto clip_cells = context.settings.cells.clip;
  const auto file_cells = context.settings.cells.files;
  const ViewerEventLink events = context.events;
  clip::ClipEvents to_window{[events](std::string text) {
                               if (events) events(StatusEvent{std::move(text)});
                             },
                             [events](CursorShape shape) {
                               if (events) events(std::move(shape));
                             },
                             [events](CursorPosition position) {
                               if (events) events(position);
                             },
                             [events](desk::SessionEnd reason, std::string text) {
                               if (events) events(SessionEndEvent{reason, std::move(text)});
                             }};
  files::ChannelOpener open = relay_opener(context.settings, kClipChannel);
  clip::ClipChannelLinks links{*clip_cells,       *context.stats,       *file_cells,        side->pulls,
                               *side->clipboard, std::move(to_window), stop_check(context)};
  co_await clip::run_clip_channel(std::move(open), std::move(links));
}

}  // namespace

std::vector<ChannelTask> side_channel_tasks(const asio::any_io_executor& executor,
                                            std::shared_ptr<desk_clip::ClipboardWorker> clipboard) {
  auto side = std::make_shared<SideLinks>(executor, std::move(clipboard));
  std::vector<ChannelTask> tasks;
  tasks.push_back({"file", [side](ChannelContext context) { return run_file_task(std::move(context), side); }});
  tasks.push_back({"clip", [side](ChannelContext context) { return run_clip_task(std::move(context), side); }});
  return tasks;
}

}  // namespace corvix::viewer::session
