// `corvix --desk-view`: the viewer window with its shared cells and queues.
// Test-only variables stand in for the peers:
// ZEMBRIK_VIEWER_TEST_STREAM=PATH feeds an H.264 Annex-B file to the decoder,
// ZEMBRIK_VIEWER_TEST_PATTERN=WxH feeds a bar pattern in place of the decoder,
// ZEMBRIK_VIEWER_INPUT_LOG=PATH writes every queued input command to PATH,
// ZEMBRIK_VIEWER_TEST_CURSOR=X,Y reports the agent's arrow visible at X,Y of the pattern.
#include "viewer/viewer_entry.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "base/log.h"
#include "core/data_dir.h"
#include "platform/clipboard.h"
#include "log_targets.h"
#include "session/relay_channel.h"
#include "session/session_runner.h"
#include "session/ticket_pipe.h"
#include "present/test_pattern.h"
#include "present/test_stream.h"
#include "window/watchdog.h"
#include "window/input_log.h"
#include "window/viewer_window.h"

namespace {

namespace log = zembrik::log;
using namespace corvix::viewer;

constexpr std::uint32_t kLargestTestPattern = 8192;

// "WxH" with even sides up to kLargestTestPattern (or "X,Y" with `separator`).
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_size(std::string_view text, char separator = 'x') {
  const auto cross = text.find(separator);
  if (cross == std::string_view::npos) return std::nullopt;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  const auto first = std::from_chars(text.data(), text.data() + cross, w);
  const auto second = std::from_chars(text.data() + cross + 1, text.data() + text.size(), h);
  if (first.ec != std::errc() || first.ptr != text.data() + cross || second.ec != std::errc() ||
      second.ptr != text.data() + text.size())
    return std::nullopt;
  if (w < 2 || h < 2 || w > kLargestTestPattern || h > kLargestTestPattern || w % 2 || h % 2) return std::nullopt;
  return std::pair{w, h};
}

// The session's settings from the command line and the window's cells; none
// (logged) when the relay address or the ticket cannot be used.
std::optional<session::ViewerSettings> session_settings(const corvix::ViewerLaunchArgs& args,
                                                        const ViewerWindowLinks& links) {
  auto base = corvix::ws::parse_base_url(args.relay);
  if (!base) {
    log::error(kViewerTarget, "[desk-view] 中继地址不合法：" + base.error());
    return std::nullopt;
  }
  session::ViewerSettings settings;
  settings.relay_base = base.value();
  settings.room = args.room;
  settings.token = args.token;
  if (args.ticket_fd) {
    auto ticket = session::read_ticket_from_fd(*args.ticket_fd);
    if (!ticket) {
      log::error(kViewerTarget, "[desk-view] 读不到房间票据：" + ticket.error());
      return std::nullopt;
    }
    settings.token = std::move(ticket).value();
  }
  settings.report_url = args.report;
  settings.report_host = args.service_host;
  settings.direct_relay = args.direct_relay;
  settings.quality_cap = args.quality_cap;
  settings.data_dir = corvix::store::data_dir();
  settings.allow_plain_ws = session::plain_ws_switch_on();
  settings.cells.quality_preset = links.preset;
  settings.cells.display_area = links.size_cell;
  return settings;
}

// The session's news for the window; status lines are logged too.
void to_window(const ViewerEventLink& window, session::ViewerEvent event) {
  if (auto* status = std::get_if<session::StatusEvent>(&event)) {
    log::info(kViewerTarget, "[desk-view] 状态：" + status->text);
    window.send(NoticeEvent{std::move(status->text)});
  } else if (const auto* size = std::get_if<session::ResolutionEvent>(&event)) {
    window.send(RemoteSizeEvent{size->width, size->height});
  } else if (auto* shape = std::get_if<CursorShape>(&event)) {
    window.send(std::move(*shape));
  } else if (const auto* position = std::get_if<CursorPosition>(&event)) {
    window.send(*position);
  } else if (auto* end = std::get_if<session::SessionEndEvent>(&event)) {
    log::warn(kViewerTarget, "[desk-view] 会话已结束：" + end->text);
    window.send(SessionEndedEvent{static_cast<std::uint32_t>(end->reason), std::move(end->text)});
  } else if (const auto* flow = std::get_if<session::PictureFlowEvent>(&event)) {
    window.send(PictureInterruptedEvent{flow->interrupted});
  }
}

ViewerWindowOptions window_options(const corvix::ViewerLaunchArgs& args) {
  ViewerWindowOptions options;
  options.title = args.title.empty() ? "ZembrikShell 远程桌面 — " + args.room : args.title;
  if (args.embed) {
    options.embedded = true;
    options.parent = static_cast<std::uint64_t>(args.embed->parent);
    options.x = args.embed->x;
    options.y = args.embed->y;
    options.width = args.embed->width;
    options.height = args.embed->height;
  }
  return options;
}

}  // namespace

extern "C" int corvix_viewer_main(const corvix::ViewerLaunchArgs& args) {
  ViewerWindowLinks links;
  links.stats = std::make_shared<ViewerStats>();
  links.input = std::make_shared<InputQueue>();
  links.preset = std::make_shared<std::atomic<std::uint16_t>>(args.quality >= 1 && args.quality <= 3 ? args.quality
                                                                                                     : 2);
  links.size_cell = std::make_shared<std::atomic<std::uint32_t>>(0);
  links.decode_stats = std::make_shared<DecodeStats>();
  links.pump = std::make_shared<PumpSignal>();
  links.switch_folder = corvix::store::data_dir();

  if (const char* path = std::getenv("ZEMBRIK_VIEWER_INPUT_LOG"); path && *path)
    if (auto started = start_input_log(links.input, path); !started)
      log::error(kViewerTarget, "[desk-view] input log: " + started.error());
  // Kept until the window has gone: the session's end of the decoder queue.
  DecoderCommandSender commands;
  const char* pattern = std::getenv("ZEMBRIK_VIEWER_TEST_PATTERN");
  if (const auto size = pattern && *pattern ? parse_size(pattern) : std::nullopt) {
    auto [sender, receiver] = make_bounded_queue<DecodedFrame>(kDecodedFrameCapacity);
    links.frames = std::move(receiver);
    start_test_pattern_source(std::move(sender), links.pump, links.decode_stats, size->first, size->second);
    if (const char* at = std::getenv("ZEMBRIK_VIEWER_TEST_CURSOR"); at && *at)
      if (const auto point = parse_size(at, ','))
        send_test_cursor(ViewerEventLink{links.events, links.pump}, static_cast<std::int32_t>(point->first),
                         static_cast<std::int32_t>(point->second), size->first, size->second);
  } else {
    if (pattern && *pattern)
      log::error(kViewerTarget, std::string("[desk-view] ZEMBRIK_VIEWER_TEST_PATTERN is not WxH with even sides: ") +
                                    pattern);
    const auto pump = links.pump;
    auto ends = start_decoder_thread(DecoderLinks{links.decode_stats, [pump] { pump->post(); },
                                                  [](std::uint32_t step) { step_marker().publish_decode_step(step); },
                                                  {}});
    links.frames = std::move(ends.frames);
    commands = std::move(ends.commands);
    if (const char* stream = std::getenv("ZEMBRIK_VIEWER_TEST_STREAM"); stream && *stream)
      if (auto fed = start_test_stream(std::move(commands), stream); !fed)
        log::error(kViewerTarget, "[desk-view] test stream: " + fed.error());
  }

  // The session feeds the decoder unless a test stream does; its news goes
  // to the window.
  std::optional<session::SessionRuntime> session;
  if (!(pattern && *pattern) && !std::getenv("ZEMBRIK_VIEWER_TEST_STREAM"))
    if (auto settings = session_settings(args, links)) {
      session::SessionLinks session_links;
      session_links.settings = std::move(*settings);
      session_links.stats = links.stats;
      session_links.decode = links.decode_stats;
      session_links.events = [window = ViewerEventLink{links.events, links.pump}](session::ViewerEvent event) {
        to_window(window, std::move(event));
      };
      auto board = platform::Clipboard::open();
      if (!board) log::warn(kViewerTarget, "[desk-view] 本机剪贴板不可用：" + board.error());
      session_links.clipboard = std::make_shared<desk_clip::ClipboardWorker>(
          board ? std::move(board).value() : nullptr, board ? std::string() : "本机剪贴板不可用：" + board.error(),
          nullptr);
      session_links.decoder = std::move(commands);
      session_links.commands = links.input;
      session.emplace(std::move(session_links));
    }

  const auto input = links.input;
  const auto ended = run_viewer_window(window_options(args), std::move(links));
  input->close();
  session.reset();
  if (!ended) {
    log::error(kViewerTarget, "[desk-view] 启动失败：" + ended.error());
    return 1;
  }
  return 0;
}
